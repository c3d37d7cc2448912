// qv-invoke: runs launcher commands through the real dispatcher, without a window.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "invoke_session.h"
#include "net/test_seam.h"
#include "platform/memory_credential_store.h"
#include "storage/account_removal.h"
#include "storage/skins/custom_skin.h"
#include "options.h"

namespace qv::invoke {
namespace {

// Exit status is 1 when any command answered with an error, 2 for a bad command line or script,
// and 3 when a wait ran past its deadline.
constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitTimeout = 3;

// The JSON lines, on the standard output qv-invoke was given.
std::FILE* json_lines = stdout;

// Turns fractional seconds into a steady-clock point; for example, 0.25 gives now plus 250 ms.
Deadline deadline_after(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Detached command threads may still run: leave without waiting for them.
[[noreturn]] void finish(int status) {
  // json_lines may be a separate stream after separate_console, and _Exit flushes nothing by
  // itself.
  std::fflush(json_lines);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

[[noreturn]] void timed_out() {
  std::fputs("qv-invoke: timed out\n", stderr);
  finish(kExitTimeout);
}

[[noreturn]] void usage_error(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  finish(kExitUsage);
}

// Each non-blank line is a JSON object. A "cmd" step, with optional "args", starts a command
// without waiting; a "wait" step names "answers" or an event, with an optional "count", and
// blocks. The --timeout deadline bounds the whole script, and a step's own "timeout" can only
// shorten it.
void run_script(InvokeSession& session, const Options& options) {
  std::ifstream file(options.script_file);
  if (!file) usage_error("qv-invoke: cannot read script " + options.script_file + "\n");
  Deadline overall = deadline_after(options.timeout_seconds);
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto step = parse_json_strict(line);
    auto bad_line = [&] { usage_error("qv-invoke: bad script line " + std::to_string(number) + "\n"); };
    // bad_line never returns, because usage_error ends the process, so the dereferences below only
    // ever see an object.
    if (!step || !step->is_object()) bad_line();
    if (step->contains("cmd")) {
      const Json& name = (*step)["cmd"];
      Json args = step->value("args", Json::object());
      if (!name.is_string()) bad_line();
      session.start(name.get<std::string>(), args);
    } else if (step->contains("wait")) {
      const Json& what = (*step)["wait"];
      if (!what.is_string()) bad_line();
      Deadline deadline = overall;
      if (auto t = step->find("timeout"); t != step->end()) {
        if (!t->is_number() || t->get<double>() <= 0) bad_line();
        // With 100 s left overall, a step timeout of 5 waits at most 5 s, while one of 500 still
        // stops at 100 s.
        deadline = std::min(deadline, deadline_after(t->get<double>()));
      }
      bool met;
      // The word answers is taken, so an event with that name cannot be waited for here.
      if (what == "answers") {
        met = session.wait_for_answers(deadline);
      } else {
        int count = 1;
        if (auto c = step->find("count"); c != step->end()) {
          // is_number_unsigned accepts 0, which the second check rejects; fractions fail the first
          // check.
          if (!c->is_number_unsigned() || c->get<int>() < 1) bad_line();
          count = c->get<int>();
        }
        met = session.wait_for_events(what.get<std::string>(), count, deadline);
      }
      if (!met) timed_out();
    } else {
      bad_line();
    }
  }
  // Commands started after the last wait still have their answers awaited before the exit.
  if (!session.wait_for_answers(overall)) timed_out();
}

int run(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) usage_error(options.error());
  if (options->memory_credentials) use_credential_store(std::make_unique<MemoryCredentialStore>());
  set_skin_cleanup(clear_custom_skin);
  if (!options->connect_to.empty() || !options->ca_file.empty())
    net::set_test_seam({.ca_file = options->ca_file, .connect_to = options->connect_to});
  // Games started here report until the process ends, after run() has returned.
  InvokeSession& session = *new InvokeSession(json_lines);
  if (!options->script_file.empty()) {
    run_script(session, *options);
  } else {
    // A single deadline covers both the answer and the event wait that follows it.
    Deadline deadline = deadline_after(options->timeout_seconds);
    session.start(options->command, options->args);
    if (!session.wait_for_answers(deadline)) timed_out();
    if (options->wait && !session.wait_for_events(options->wait->event, options->wait->count, deadline)) timed_out();
  }
  return session.any_failed() ? kExitFailed : kExitOk;
}

// The JSON lines keep the standard output; whatever the back end prints to
// its own console goes to standard error instead.
void separate_console() {
  // Copies standard output to a descriptor above 2 that is closed on exec, then points descriptor
  // 1 at standard error. If either step fails, descriptor 1 is left alone and the JSON lines share
  // standard output.
  const int json_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (json_fd < 0) return;
  std::FILE* file = ::fdopen(json_fd, "w");
  if (file == nullptr) return;
  json_lines = file;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace
}  // namespace qv::invoke

int main(int argc, char** argv) {
  // With SIGPIPE ignored, a closed reader makes writes fail instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  qv::invoke::separate_console();
  // run's status goes through finish, so main never returns normally.
  qv::invoke::finish(qv::invoke::run(argc, argv));
}
