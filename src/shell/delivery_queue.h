#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace qv::shell {

// Items handed over from any thread and taken in one batch on the main loop,
// in the order they were pushed. push() says when a flush must be scheduled:
// only for the first item after the last take(), so one flush serves a burst.
template <class Item>
class DeliveryQueue {
 public:
  bool push(Item item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    if (flush_scheduled_) return false;
    flush_scheduled_ = true;
    return true;
  }

  std::vector<Item> take() {
    std::lock_guard lock(mutex_);
    flush_scheduled_ = false;
    return std::exchange(items_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Item> items_;
  bool flush_scheduled_ = false;
};

}  // namespace qv::shell
