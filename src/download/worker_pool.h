#pragma once

#include <semaphore.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// A fixed set of threads running queued file work (hashing, writing, syncing,
// renaming), so that it never holds up the thread that drives the transfers.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Runs what is queued, then joins.
  ~WorkerPool();

  void post(std::function<void()> task);
  // Queues a task ahead of everything `post` queued (after earlier urgent ones):
  // work that something else waits for, such as a transfer's start.
  void post_urgent(std::function<void()> task);
  // Blocks until the queue is empty and no task runs.
  void wait_idle();

 private:
  void run();

  std::mutex mutex_;
  // One count per queued task, and one per thread at shutdown. Posting to a
  // semaphore never waits for a worker woken earlier, as signalling a
  // condition variable can; the threads driving the transfers post often.
  sem_t tasks_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> urgent_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  std::vector<std::thread> threads_;
};

// Tasks of one owner (one file's writes, say) run one at a time, in the order
// posted, on a shared pool; different strands run side by side.
class Strand {
 public:
  explicit Strand(WorkerPool& pool) : pool_(pool) {}
  Strand(const Strand&) = delete;
  Strand& operator=(const Strand&) = delete;

  void post(std::function<void()> task);

 private:
  void drain();

  WorkerPool& pool_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool draining_ = false;
};

}  // namespace qv
