/*
 * Runs the qv-invoke program through the shell, turns its standard output into JSON lines, and
 * builds the scripts, commands and expected answers that tests feed it. A run quotes each
 * argument, drops stderr, reads all output before taking the exit status, and parses each line
 * strictly. events and answers then filter those parsed lines.
 */
#include "qv_invoke_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "test_certificates.h"
#include "test_internet.h"

namespace qv::test {

std::vector<Json> InvokeRun::events(std::string_view name) const {
  std::vector<Json> payloads;
  for (const Json& line : lines)
    if (line.contains("event") && line["event"] == name) payloads.push_back(line["payload"]);
  return payloads;
}

std::vector<Json> InvokeRun::answers() const {
  std::vector<Json> found;
  for (const Json& line : lines)
    if (line.contains("command")) found.push_back(line);
  return found;
}

// Wraps text in single quotes and writes each quote inside it as '\''; for example, it's becomes
// 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

InvokeRun run_qv_invoke(const std::string& program, const std::vector<std::string>& args,
                        const std::string& env_prefix) {
  // The environment prefix is left unquoted so it can hold several NAME=value assignments, such as
  // the output of home_environment.
  std::string line = env_prefix.empty() ? shell_quote(program) : env_prefix + " " + shell_quote(program);
  for (const auto& arg : args) line.append(" ").append(shell_quote(arg));
  line += " 2>/dev/null";
  InvokeRun run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start " << line;
    return run;
  }
  std::string out;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose waits for the program to end and returns its wait status, from which the exit code is
  // taken.
  run.status = WEXITSTATUS(::pclose(pipe));
  // Each newline ends one JSON line. When the output ends in a newline, the loop stops as start
  // reaches the end; a last line without one runs to npos. A line that fails to parse adds a test
  // failure showing its first 200 bytes and is left out of lines.
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\n', start);
    auto parsed = parse_json_strict(std::string_view(out).substr(start, end - start));
    EXPECT_TRUE(parsed) << out.substr(start, 200);
    if (parsed) run.lines.push_back(std::move(*parsed));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return run;
}

void write_qv_script(const std::filesystem::path& script, const std::vector<Json>& steps) {
  std::ofstream out(script);
  for (const Json& step : steps) out << step.dump() << "\n";
}

InvokeRun run_qv_script(const std::string& program, const std::filesystem::path& script,
                        const std::vector<Json>& steps, std::vector<std::string> options,
                        const std::string& env_prefix) {
  write_qv_script(script, steps);
  // options is taken by value, so appending --script and the path leaves the caller's list
  // unchanged.
  options.insert(options.end(), {"--script", script.string()});
  return run_qv_invoke(program, options, env_prefix);
}

std::string home_environment(const std::filesystem::path& home) {
  return "HOME=" + shell_quote(home.string()) + " XDG_DATA_HOME=" + shell_quote((home / "data").string());
}

Json command(const std::string& name, Json args) { return Json{{"cmd", name}, {"args", std::move(args)}}; }

Json wait_answers() { return Json{{"wait", "answers"}}; }

Json ok(const std::string& name, Json value) {
  return Json{{"command", name}, {"ok", true}, {"value", std::move(value)}};
}

Json refused(const std::string& name, const std::string& error) {
  return Json{{"command", name}, {"ok", false}, {"error", error}};
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> test_internet_options(const TestInternet& internet) {
  return {"--connect-to", internet.address(), "--ca-file", test_certificates().ca_file};
}

}  // namespace qv::test
