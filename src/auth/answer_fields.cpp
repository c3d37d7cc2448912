/*
 * Reads typed fields from JSON answer records, turning each wrong type or missing key into an
 * AppError whose message names what was found and what was expected. The required_ functions fail
 * when the key is absent, while the optional_ ones read a missing key or a null as empty.
 * string_if_present treats only a missing key as empty, so a null there fails as a non-string.
 */
#include "auth/answer_fields.h"

#include <fmt/format.h>
#include <limits>

namespace qv::auth {
namespace {

// Returns null when the key is absent, else a pointer into `record` that stays valid for as long
// as the record does.
const Json* member(const Json& record, std::string_view key) {
  auto found = record.find(key);
  return found == record.end() ? nullptr : &*found;
}

AppError missing(std::string_view key) { return AppError::json(fmt::format("missing field `{}`", key)); }

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return fail(invalid_answer_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::uint64_t> read_u64(const Json& value) {
  // A negative integer gets a message naming its value, so -5 gives "invalid value: integer `-5`,
  // expected u64"; floats and other types get the type message.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return fail(AppError::json(fmt::format("invalid value: integer `{}`, expected u64", value.get<std::int64_t>())));
  }
  return fail(invalid_answer_type(value, "u64"));
}

Result<std::int64_t> read_i64(const Json& value) {
  // Non-negative numbers may be stored as unsigned; those up to the i64 maximum pass, while
  // 9223372036854775808 fails.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(AppError::json(fmt::format("invalid value: integer `{}`, expected i64", number)));
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_answer_type(value, "i64"));
}

template <class T>
Result<std::optional<T>> optional_of(const Json& record, std::string_view key, Result<T> (*read)(const Json&)) {
  const Json* value = member(record, key);
  // A null counts as absent here, unlike in required_of, where it is passed on to the reader and
  // fails there.
  if (value == nullptr || value->is_null()) return std::optional<T>();
  auto read_value = read(*value);
  if (!read_value) return fail(std::move(read_value.error()));
  return std::optional<T>(std::move(*read_value));
}

template <class T>
Result<T> required_of(const Json& record, std::string_view key, Result<T> (*read)(const Json&)) {
  const Json* value = member(record, key);
  if (value == nullptr) return fail(missing(key));
  return read(*value);
}

}  // namespace

AppError invalid_answer_type(const Json& value, std::string_view expected) {
  // Strings are named plainly; describe_json_value names every other kind.
  const std::string found = value.is_string() ? "string" : describe_json_value(value);
  return AppError::json(fmt::format("invalid type: {}, expected {}", found, expected));
}

Result<void> require_record(const Json& value, std::string_view record_name) {
  if (!value.is_object()) return fail(invalid_answer_type(value, record_name));
  return {};
}

Result<std::string> required_string(const Json& record, std::string_view key) {
  return required_of(record, key, read_string);
}

Result<std::optional<std::string>> optional_string(const Json& record, std::string_view key) {
  return optional_of(record, key, read_string);
}

Result<std::optional<std::string>> string_if_present(const Json& record, std::string_view key) {
  const Json* value = member(record, key);
  if (value == nullptr) return std::optional<std::string>();
  auto text = read_string(*value);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Result<std::uint64_t> required_u64(const Json& record, std::string_view key) {
  return required_of(record, key, read_u64);
}

Result<std::optional<std::uint64_t>> optional_u64(const Json& record, std::string_view key) {
  return optional_of(record, key, read_u64);
}

Result<std::optional<std::int64_t>> optional_i64(const Json& record, std::string_view key) {
  return optional_of(record, key, read_i64);
}

// Accepts a value of any type, null included, and returns a copy of it.
Result<Json> required_value(const Json& record, std::string_view key) {
  const Json* value = member(record, key);
  if (value == nullptr) return fail(missing(key));
  return *value;
}

}  // namespace qv::auth
