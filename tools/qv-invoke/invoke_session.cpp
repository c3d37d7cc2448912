/*
 * Implements the event sink that qv-invoke gives the dispatcher, writing every event and command
 * answer as one flushed compact JSON line under a single mutex. start() counts a pending answer
 * before dispatching, and emit() tallies events by name. Both emit() and the answer callback
 * notify one condition variable, on which the two waits block until their count is met or the
 * deadline passes.
 */
#include "invoke_session.h"

#include <cstdio>

#include "commands/dispatch.h"

namespace qv::invoke {

// context_ is declared after window_ and dialogs_, so both exist when it takes references to them.
InvokeSession::InvokeSession(std::FILE* out) : out_(out), context_{*this, window_, dialogs_} {}

void InvokeSession::print_line(const Json& line) {
  std::string text = to_compact_json(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void InvokeSession::emit(std::string_view name, const Json& payload) {
  // Serialised outside the lock and without copying the payload: installs send thousands.
  std::string line = "{\"event\":" + to_compact_json(Json(name)) + ",\"payload\":" + to_compact_json(payload) + "}\n";
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  ++event_counts_[std::string(name)];
  changed_.notify_all();
}

void InvokeSession::start(const std::string& name, const Json& args) {
  {
    std::lock_guard lock(mutex_);
    ++pending_answers_;
  }
  // The answer callback may run on another thread. It holds mutex_ across print_line, which takes
  // no lock of its own, and decrements only after printing.
  dispatch_command(name, args, context_, [this, name](CommandAnswer answer) {
    std::lock_guard lock(mutex_);
    if (answer.ok) {
      print_line(Json{{"command", name}, {"ok", true}, {"value", std::move(answer.value)}});
    } else {
      print_line(Json{{"command", name}, {"ok", false}, {"error", answer.error}});
      failed_ = true;
    }
    --pending_answers_;
    changed_.notify_all();
  });
}

bool InvokeSession::wait_for_events(const std::string& name, int count, Deadline deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] {
    auto found = event_counts_.find(name);
    return found != event_counts_.end() && found->second >= count;
  });
}

bool InvokeSession::wait_for_answers(Deadline deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return pending_answers_ == 0; });
}

bool InvokeSession::any_failed() {
  std::lock_guard lock(mutex_);
  return failed_;
}

}  // namespace qv::invoke
