/*
 * Checks WorkerPool's guarantees. Every posted task runs before wait_idle returns or the pool is
 * destroyed, including tasks posted by running tasks. Urgent tasks run ahead of queued ones, and a
 * Strand keeps its tasks in posting order.
 */
#include "download/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace qv {
namespace {

TEST(WorkerPool, RunsEveryTaskPostedBeforeIdleOrDestruction) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(4);
    for (int i = 0; i < 1000; ++i) pool.post([&] { ++ran; });
    pool.wait_idle();
    // wait_idle returns only after all 1000 increments have run.
    EXPECT_EQ(ran.load(), 1000);
    // Tasks that post more while the pool is being destroyed still run.
    for (int i = 0; i < 100; ++i) {
      pool.post([&] {
        ++ran;
        pool.post([&] { ++ran; });
      });
    }
  }
  // 1000 first, then 100 outer tasks and the 100 tasks they posted: 1200, so destruction drains
  // work added during shutdown.
  EXPECT_EQ(ran.load(), 1200);
}

TEST(WorkerPool, UrgentTasksRunAheadOfQueuedOnesAndStrandsKeepTheirOrder) {
  WorkerPool pool(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  // Blocks the single thread, so everything posted next queues until release.set_value().
  pool.post([released] { released.wait(); });  // holds the only thread

  std::mutex order_mutex;
  std::vector<int> order;
  auto record = [&](int n) {
    std::lock_guard lock(order_mutex);
    order.push_back(n);
  };
  pool.post([&] { record(1); });
  // Posted after task 1 yet recorded first, which is the urgent queue's effect.
  pool.post_urgent([&] { record(0); });
  Strand strand(pool);
  for (int n = 2; n < 6; ++n) strand.post([&, n] { record(n); });
  release.set_value();
  pool.wait_idle();
  // Strand tasks 2 to 5 follow the plain task in their posting order.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace qv
