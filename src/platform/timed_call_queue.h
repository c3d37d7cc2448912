#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace qv {

// Runs calls one at a time, in the order they were given, on a thread of its
// own, and lets each caller wait for its call at most a given time. A call
// that times out before it starts never runs; one that is already running is
// asked to stop through its stop token, and whatever it does afterwards is
// no longer anyone's answer. So calls that may hang (a desktop service that
// never answers) cannot hang their callers, and later calls still run after
// earlier ones.
class TimedCallQueue {
 public:
  TimedCallQueue();
  // The thread is left to finish on its own: a hung call must not hang the owner.
  ~TimedCallQueue();
  TimedCallQueue(const TimedCallQueue&) = delete;
  TimedCallQueue& operator=(const TimedCallQueue&) = delete;

  // The call's result, or nothing when it did not finish in time.
  template <class T>
  std::optional<T> run(std::function<T(std::stop_token)> call, std::chrono::milliseconds timeout) {
    // Owned jointly with the worker, which may still write it after a time-out.
    auto result = std::make_shared<std::optional<T>>();
    const bool finished =
        run_erased([result, call = std::move(call)](std::stop_token stop) { *result = call(stop); }, timeout);
    if (!finished) return std::nullopt;
    return std::move(*result);
  }

 private:
  struct Shared;
  bool run_erased(std::function<void(std::stop_token)> call, std::chrono::milliseconds timeout);
  std::shared_ptr<Shared> shared_;
};

}  // namespace qv
