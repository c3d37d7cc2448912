#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"

namespace qv {

// The kinds of command arguments the page can send.
enum class ArgKind { String, OptionalString, Boolean, OptionalBoolean, U32, Value };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// Arguments after decoding: every key of the command's table row is present,
// optional ones as nullopt when absent or null.
class CommandArgs {
 public:
  using Slot = std::variant<std::monostate, std::string, bool, std::uint32_t, Json>;

  void set(std::string_view key, Slot value) { slots_[std::string(key)] = std::move(value); }

  const std::string& str(std::string_view key) const;
  std::optional<std::string> opt_str(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  const Json& value(std::string_view key) const;

 private:
  const Slot& slot(std::string_view key) const;
  std::map<std::string, Slot, std::less<>> slots_;
};

}  // namespace qv
