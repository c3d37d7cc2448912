#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qv {

// Objects keep the order in which their members were read or inserted.
using Json = nlohmann::ordered_json;

struct JsonLimits {
  // Containers may nest this deep; one more level is refused.
  int max_depth = 127;
  // Off: the last of repeated keys wins (at the first one's position).
  bool reject_duplicate_keys = false;
  // Off: a leading UTF-8 byte-order mark is a syntax error.
  bool skip_byte_order_mark = false;
};

struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message} at line {line} column {column}", or the message alone when it has no position.
  std::string display() const;
};

// Exactly one JSON value with only whitespace around it, read strictly.
std::expected<Json, JsonError> parse_json_strict(std::string_view text, const JsonLimits& limits = {});

// How the reader names a value of the wrong type: "null", "boolean `true`",
// "integer `5`", "floating point `4096.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// Compact text of a value (no spaces), UTF-8 kept as is.
std::string to_compact_json(const Json& value);

// Two-space indented text with the keys of every object in ascending byte
// order and no line end after it, or the writer's error text (invalid UTF-8).
std::expected<std::string, std::string> to_sorted_pretty_json(const Json& value);

}  // namespace qv
