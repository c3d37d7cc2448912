/*
 * Reads sign-in answers. receive_capped_answer sends a request through an optional head check, a
 * byte cap and a memory sink. It returns the status and the whole body, and the label overload
 * only builds the too-large error. parse_answer_document parses one strict JSON document.
 */
#include "auth/json_response.h"

#include <fmt/format.h>

#include "net/body_parts.h"
#include "net/reason_phrase.h"

namespace qv::auth {

Result<CappedAnswer> receive_capped_answer(const net::HttpClient& client, const net::Request& request,
                                           std::string_view label, net::BodyPart* head_check) {
  return receive_capped_answer(client, request, AppError::auth(fmt::format("{} response is too large", label)),
                               head_check);
}

Result<CappedAnswer> receive_capped_answer(const net::HttpClient& client, const net::Request& request,
                                           const AppError& too_large, net::BodyPart* head_check) {
  // The same error is used both for a declared length above the cap and for a body that grows past
  // it while read.
  net::ByteCap cap(sign_in_answer_max_bytes, too_large, too_large);
  net::MemorySink sink;
  // The head check sits first in the chain so it judges the head before the cap sees anything.
  auto head = head_check ? client.send(request, {head_check, &cap, &sink}) : client.send(request, {&cap, &sink});
  if (!head) return fail(std::move(head.error()));
  return CappedAnswer{head->status, sink.take()};
}

AppError failed_with_http(std::string_view label, int status) {
  return AppError::auth(fmt::format("{} failed with HTTP {}", label, net::status_text(status)));
}

Result<Json> parse_answer_document(std::string_view body) {
  // A body with a repeated key, such as {"a":1,"a":2}, fails as a Json error.
  auto document = parse_json_strict(body, JsonLimits{.reject_duplicate_keys = true});
  if (!document) return fail(AppError::json(document.error().display()));
  return std::move(*document);
}

}  // namespace qv::auth
