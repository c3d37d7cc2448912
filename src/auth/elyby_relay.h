#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"
#include "net/http_client.h"
#include "net/url.h"

namespace qv::auth {

// The relay service through which Ely.by browser sign-ins are completed and Ely.by
// sessions renewed: its HTTPS origin, a setting of the build (QUORVANE_RELAY_ORIGIN).
extern const std::string_view elyby_relay_origin;

inline constexpr std::string_view relay_start_path = "/v1/elyby/start";
inline constexpr std::string_view relay_status_path = "/v1/elyby/status/";
inline constexpr std::string_view relay_refresh_path = "/v1/elyby/refresh";


// The origin parsed and checked: https, a host, no user info, query or fragment and
// the path "/". Auth "Неверный адрес сервиса авторизации Quorvane" when it does not
// parse, "Сервис авторизации должен иметь HTTPS-адрес без пути и параметров" otherwise.
Result<net::Url> relay_base_url(std::string_view origin = elyby_relay_origin);

// The checked origin joined with an absolute path.
Result<net::Url> relay_url(const net::Url& origin, std::string_view path);

struct RelayAnswer {
  int status = 0;
  Json body;
};

// Sends the request and reads the answer, whatever its status, as one JSON value: Auth
// "Ответ сервиса авторизации слишком большой" above the cap (declared or read), Json
// when the body is not JSON (an empty one included), Network for the transfer.
Result<RelayAnswer> read_relay_response(const net::HttpClient& client, const net::Request& request);

// What a failed relay answer tells the player: its `error` text of at most 256 bytes,
// else "Сервис авторизации временно недоступен".
std::string relay_error_message(const Json& body);

}  // namespace qv::auth
