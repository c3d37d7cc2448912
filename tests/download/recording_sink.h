/*
 * Records emitted events under a mutex, so an install can report from other threads while a test
 * reads. events() hands out a copy, payloads filters that copy by name, and clear empties the
 * record between runs.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/event_sink.h"

namespace qv::test {

// Keeps every event in the order it arrived.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Works on a snapshot from events(), so the lock is held only for the copy and events emitted
  // later are not in the result.
  std::vector<Json> payloads(std::string_view name) const {
    std::vector<Json> out;
    for (const auto& [event, payload] : events()) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }

 private:
  // Mutable so the const readers can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace qv::test
