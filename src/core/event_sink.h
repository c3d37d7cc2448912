#pragma once

#include <string_view>

#include "core/json.h"

namespace qv {

// Where the back end sends its named events. Safe to call from any thread;
// events from one thread arrive in the order they were emitted.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const Json& payload) = 0;
};

}  // namespace qv
