/*
 * Threads block on a counting semaphore, then take the oldest urgent task, else the oldest
 * ordinary one, and run it unlocked; running_ counts tasks in flight so wait_idle can tell an
 * empty queue from finished work. A Strand feeds its own queue to the pool through one drain task
 * at a time.
 */
#include "download/worker_pool.h"

namespace qv {

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  sem_init(&tasks_, 0, 0);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  for (std::size_t i = 0; i < threads_.size(); ++i) sem_post(&tasks_);
  for (auto& thread : threads_) thread.join();
  sem_destroy(&tasks_);
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  sem_post(&tasks_);
}

void WorkerPool::post_urgent(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    urgent_.push_back(std::move(task));
  }
  sem_post(&tasks_);
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return urgent_.empty() && queue_.empty() && running_ == 0; });
}

void WorkerPool::run() {
  while (true) {
    while (sem_wait(&tasks_) != 0) continue;  // a signal cut the wait short
    std::unique_lock lock(mutex_);
    // Every task is queued before its count is posted, so a count finding the
    // queues empty is a shutdown count: everything posted has been taken.
    auto& from = !urgent_.empty() ? urgent_ : queue_;
    if (from.empty()) return;
    auto task = std::move(from.front());
    from.pop_front();
    ++running_;
    lock.unlock();
    task();
    lock.lock();
    --running_;
    if (urgent_.empty() && queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace qv

namespace qv {

void Strand::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // A drain already queued or running will reach this task; posting another would let two run at
    // once.
    if (draining_) return;
    draining_ = true;
  }
  pool_.post([this] { drain(); });
}

void Strand::drain() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        // Cleared under the same lock as the empty check, so a post landing just after sees false
        // and queues a fresh drain.
        draining_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace qv
