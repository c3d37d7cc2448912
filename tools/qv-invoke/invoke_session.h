#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "commands/app_context.h"
#include "core/event_sink.h"

namespace qv::invoke {

using Deadline = std::chrono::steady_clock::time_point;

// Runs commands through the real dispatcher and prints every event and
// answer as one JSON line on `out`.
class InvokeSession : public EventSink {
 public:
  explicit InvokeSession(std::FILE* out);

  void emit(std::string_view name, const Json& payload) override;

  // Starts a command without waiting for its answer.
  void start(const std::string& name, const Json& args);

  // False when the deadline passed first.
  bool wait_for_events(const std::string& name, int count, Deadline deadline);
  bool wait_for_answers(Deadline deadline);

  bool any_failed();

 private:
  void print_line(const Json& line);

  std::FILE* out_;
  WindowControl window_;
  Dialogs dialogs_;
  AppContext context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int, std::less<>> event_counts_;
  int pending_answers_ = 0;
  bool failed_ = false;
};

}  // namespace qv::invoke
