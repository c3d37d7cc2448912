/*
 * Addresses the relay and reads its answers. relay_base_url accepts only a bare HTTPS origin, and
 * relay_url joins it with a fixed path. read_relay_response reads any status under the sign-in
 * byte cap as one JSON value. relay_error_message picks the text shown for a failed answer.
 */
#include "auth/elyby_relay.h"

#include <fmt/format.h>

#include "auth/json_response.h"
#include "auth/url_parts.h"

namespace qv::auth {
namespace {

constexpr std::size_t kMaxErrorMessageBytes = 256;

AppError bad_origin() { return AppError::auth("Неверный адрес сервиса авторизации Quorvane"); }

}  // namespace

// An origin with any path other than "/", a query, a fragment or user info parses fine but is
// refused with the HTTPS-address message.
Result<net::Url> relay_base_url(std::string_view origin) {
  auto url = net::Url::parse(origin);
  if (!url) return fail(bad_origin());
  const bool plain_origin = url->scheme() == "https" && !url->host().empty() && url->user().empty() &&
                            !url->has_password() && !url_query(*url) && !has_fragment(*url) && url->path() == "/";
  if (!plain_origin) return fail(AppError::auth("Сервис авторизации должен иметь HTTPS-адрес без пути и параметров"));
  return std::move(*url);
}

Result<net::Url> relay_url(const net::Url& origin, std::string_view path) {
  // Resolution fails only with the generic bad-origin error.
  auto url = origin.resolve(path);
  if (!url) return fail(bad_origin());
  return std::move(*url);
}

Result<RelayAnswer> read_relay_response(const net::HttpClient& client, const net::Request& request) {
  auto answer = receive_capped_answer(client, request, AppError::auth("Ответ сервиса авторизации слишком большой"));
  if (!answer) return fail(std::move(answer.error()));
  // The body is parsed without the duplicate-key refusal that parse_answer_document asks for.
  auto body = parse_json_strict(answer->body);
  if (!body) return fail(AppError::json(body.error().display()));
  return RelayAnswer{answer->status, std::move(*body)};
}

std::string relay_error_message(const Json& body) {
  if (body.is_object()) {
    auto error = body.find("error");
    // A missing, non-string or longer-than-256-byte error falls back to the fixed message.
    if (error != body.end() && error->is_string() && error->get_ref<const std::string&>().size() <= kMaxErrorMessageBytes) {
      return error->get<std::string>();
    }
  }
  return "Сервис авторизации временно недоступен";
}

}  // namespace qv::auth
