#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"
#include "net/body_part.h"
#include "net/http_client.h"
#include "auth/sign_in_client.h"

namespace qv::auth {

// No sign-in answer body is read beyond this many bytes.
inline constexpr std::uint64_t sign_in_answer_max_bytes = 1'048'576;

enum class StatusRule {
  // A status outside 200 to 299 fails with "{label} failed with HTTP {status}".
  RequireSuccess,
  // The caller judges the status after looking at the record.
  AnyStatus,
};

template <class Record>
struct JsonResponse {
  int status = 0;
  Record record;
};

template <class Record>
using RecordReader = Result<Record> (*)(const Json& document);

struct CappedAnswer {
  int status = 0;
  std::string body;
};

// Sends the request and reads the whole answer body, refusing a declared length above
// the cap before any body byte and a body that grows above it with Auth
// "{label} response is too large". `head_check`, when given, judges the head first.
Result<CappedAnswer> receive_capped_answer(const net::HttpClient& client, const net::Request& request,
                                           std::string_view label, net::BodyPart* head_check = nullptr);
// The same with the caller's refusal of an answer above the cap.
Result<CappedAnswer> receive_capped_answer(const net::HttpClient& client, const net::Request& request,
                                           const AppError& too_large, net::BodyPart* head_check = nullptr);

// Auth "{label} failed with HTTP {status}", the status with its reason phrase.
AppError failed_with_http(std::string_view label, int status);

// One JSON document, repeated keys refused.
Result<Json> parse_answer_document(std::string_view body);

// An answer of a sign-in service read as `Record`: the body under the cap, then the
// status by `rule`, then the record. Returns the status with the record.
template <class Record>
Result<JsonResponse<Record>> read_json_response(const net::HttpClient& client, const net::Request& request,
                                                std::string_view label, StatusRule rule, RecordReader<Record> read,
                                                net::BodyPart* head_check = nullptr) {
  auto answer = receive_capped_answer(client, request, label, head_check);
  if (!answer) return fail(std::move(answer.error()));
  if (rule == StatusRule::RequireSuccess && !is_success_status(answer->status)) {
    return fail(failed_with_http(label, answer->status));
  }
  auto document = parse_answer_document(answer->body);
  if (!document) return fail(std::move(document.error()));
  auto record = read(*document);
  if (!record) return fail(std::move(record.error()));
  return JsonResponse<Record>{answer->status, std::move(*record)};
}

}  // namespace qv::auth
