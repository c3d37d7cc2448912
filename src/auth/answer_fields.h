#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"

namespace qv::auth {

// Typed reading of the sign-in services' answer records. Failures are Json errors
// that name the record, the missing key or the type expected. A string value is
// never quoted in them: answers carry tokens.

// The value as the record `record_name` ("struct XblResponse"): it must be an object.
Result<void> require_record(const Json& value, std::string_view record_name);

Result<std::string> required_string(const Json& record, std::string_view key);
// Absent or null: nothing.
Result<std::optional<std::string>> optional_string(const Json& record, std::string_view key);
// Absent: nothing; null is a wrong type.
Result<std::optional<std::string>> string_if_present(const Json& record, std::string_view key);
Result<std::uint64_t> required_u64(const Json& record, std::string_view key);
// Absent or null: nothing.
Result<std::optional<std::uint64_t>> optional_u64(const Json& record, std::string_view key);
Result<std::optional<std::int64_t>> optional_i64(const Json& record, std::string_view key);
// Present, of any type.
Result<Json> required_value(const Json& record, std::string_view key);

AppError invalid_answer_type(const Json& value, std::string_view expected);

// Collects a record's fields and keeps the first failure:
//   FieldReads reads;
//   reads.take(record.id, required_string(document, "id"));
//   return reads.finish(std::move(record));
class FieldReads {
 public:
  template <class T>
  void take(T& slot, Result<T> value) {
    if (error_) return;
    if (value) slot = std::move(*value);
    else error_ = std::move(value.error());
  }
  void check(Result<void> done) {
    if (!error_ && !done) error_ = std::move(done.error());
  }
  template <class Record>
  Result<Record> finish(Record record) {
    if (error_) return fail(std::move(*error_));
    return record;
  }

 private:
  std::optional<AppError> error_;
};

}  // namespace qv::auth
