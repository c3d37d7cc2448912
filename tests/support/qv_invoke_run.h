#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qv::test {

class TestInternet;

// What one qv-invoke run printed: its exit status and every stdout line as JSON.
struct InvokeRun {
  int status = -1;
  std::vector<Json> lines;

  // The payloads of every event of that name, in order.
  std::vector<Json> events(std::string_view name) const;
  // Every answer line, in order.
  std::vector<Json> answers() const;
};

std::string shell_quote(const std::string& text);

// Runs `env_prefix program args...`, each argument quoted; stderr is dropped.
InvokeRun run_qv_invoke(const std::string& program, const std::vector<std::string>& args,
                        const std::string& env_prefix = "");

// Writes the steps to `script`, one JSON object a line.
void write_qv_script(const std::filesystem::path& script, const std::vector<Json>& steps);

// Writes the script and runs `program` on it with `options` before "--script".
InvokeRun run_qv_script(const std::string& program, const std::filesystem::path& script,
                        const std::vector<Json>& steps, std::vector<std::string> options,
                        const std::string& env_prefix);

// The environment prefix of a run whose home is `home`, the launcher's data below "data".
std::string home_environment(const std::filesystem::path& home);

// Steps of a script: one command, and a wait for the answers of every command so far.
Json command(const std::string& name, Json args = Json::object());
Json wait_answers();

// Answer lines as qv-invoke prints them.
Json ok(const std::string& name, Json value = nullptr);
Json refused(const std::string& name, const std::string& error);

// The whole file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The options that send qv-invoke's HTTPS to this test server under the real host names.
std::vector<std::string> test_internet_options(const TestInternet& internet);

}  // namespace qv::test
