/*
 * Turns the page's JSON arguments into CommandArgs by walking a command's declared keys in order
 * and decoding each one by its kind. The first failure stops decoding, and its text names the key
 * and the command. Keys the row does not declare are ignored.
 */
#include <fmt/format.h>
#include <limits>

#include "commands/dispatch.h"

namespace qv {
namespace {

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::expected<CommandArgs::Slot, std::string> decode_one(ArgKind kind, const Json& value) {
  switch (kind) {
    case ArgKind::String:
    case ArgKind::OptionalString:
      // Null is allowed only for the optional kinds; an optional string sent as 5 still fails the
      // type check.
      if (kind == ArgKind::OptionalString && value.is_null()) return std::monostate{};
      if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
      return value.get<std::string>();
    case ArgKind::Boolean:
    case ArgKind::OptionalBoolean:
      if (kind == ArgKind::OptionalBoolean && value.is_null()) return std::monostate{};
      if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
      return value.get<bool>();
    case ArgKind::U32:
      // Accepts unsigned integers and signed ones that are not negative. Floats such as 2.0 are
      // not integers and fall through to the type error below.
      if (value.is_number_integer() && (value.is_number_unsigned() || value.get<std::int64_t>() >= 0)) {
        auto n = value.get<std::uint64_t>();
        // 4294967296 gives "invalid value: integer `4294967296`, expected u32".
        if (n > std::numeric_limits<std::uint32_t>::max())
          return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
        return static_cast<std::uint32_t>(n);
      }
      if (value.is_number_integer())
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", value.get<std::int64_t>()));
      return std::unexpected(invalid_type(value, "u32"));
    case ArgKind::Value:
      return value;
  }
  return std::monostate{};
}

bool is_optional(ArgKind kind) { return kind == ArgKind::OptionalString || kind == ArgKind::OptionalBoolean; }

}  // namespace

std::expected<CommandArgs, std::string> decode_command_args(const CommandSpec& spec, const Json& args) {
  CommandArgs decoded;
  for (const ArgSpec& arg : spec.args) {
    const Json* value = nullptr;
    // When args is not an object, such as null or an array, every key counts as absent: optional
    // keys decode to monostate and required keys fail.
    if (args.is_object()) {
      auto found = args.find(arg.key);
      if (found != args.end()) value = &*found;
    }
    std::expected<CommandArgs::Slot, std::string> slot;
    if (value) {
      slot = decode_one(arg.kind, *value);
    } else if (is_optional(arg.kind)) {
      slot = std::monostate{};
    } else {
      slot = std::unexpected(fmt::format("command {} missing required key {}", spec.name, arg.key));
    }
    if (!slot) return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, slot.error()));
    decoded.set(arg.key, std::move(*slot));
  }
  return decoded;
}

}  // namespace qv
