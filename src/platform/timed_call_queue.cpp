/*
 * Runs submitted work one call at a time on a single detached thread while callers wait with a
 * time-out. Caller and thread share the Shared block through shared_ptr, so the thread outlives
 * the queue object. Each call moves from Waiting to Running to Done, or to Abandoned when its
 * caller gives up first.
 */
#include "platform/timed_call_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qv {

namespace {

enum class CallState { Waiting, Running, Done, Abandoned };

struct Call {
  std::function<void(std::stop_token)> work;
  std::stop_source stop;
  CallState state = CallState::Waiting;
};

}  // namespace

struct TimedCallQueue::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Call>> calls;
  bool closing = false;

  void serve() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return closing || !calls.empty(); });
      // Closing ends the thread only once the queue is empty, so calls already queued still run.
      if (calls.empty()) return;
      std::shared_ptr<Call> call = std::move(calls.front());
      calls.pop_front();
      if (call->state == CallState::Abandoned) continue;
      call->state = CallState::Running;
      lock.unlock();
      call->work(call->stop.get_token());
      lock.lock();
      call->state = CallState::Done;
      changed.notify_all();
    }
  }
};

TimedCallQueue::TimedCallQueue() : shared_(std::make_shared<Shared>()) {
  std::thread([shared = shared_] { shared->serve(); }).detach();
}

TimedCallQueue::~TimedCallQueue() {
  std::lock_guard lock(shared_->mutex);
  shared_->closing = true;
  shared_->changed.notify_all();
}

bool TimedCallQueue::run_erased(std::function<void(std::stop_token)> work, std::chrono::milliseconds timeout) {
  auto call = std::make_shared<Call>();
  call->work = std::move(work);
  std::unique_lock lock(shared_->mutex);
  shared_->calls.push_back(call);
  shared_->changed.notify_all();
  if (shared_->changed.wait_for(lock, timeout, [&] { return call->state == CallState::Done; })) return true;
  const bool running = call->state == CallState::Running;
  // A call that is still waiting is marked so the thread skips it. A running call is asked to stop
  // through its token but may still finish.
  if (!running) call->state = CallState::Abandoned;
  lock.unlock();
  if (running) call->stop.request_stop();
  return false;
}

}  // namespace qv
