#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/microsoft_records.h"
#include "core/app_error.h"
#include "core/json.h"
#include "net/http_client.h"

namespace qv::auth {

// Turns a Microsoft access token into the Microsoft account record through Xbox Live
// user authentication, XSTS, login with Xbox and the Minecraft profile, one request
// after the other on the caller's client. The record still carries `access_token` (the
// Minecraft services token) and `refresh_token` (the one handed in, or null).
Result<Json> complete_microsoft_login(const net::HttpClient& client, std::string_view microsoft_access_token,
                                      const std::optional<std::string>& refresh_token);

// The record built from the chain's answers, `now_unix_seconds` the clock read once.
Json microsoft_account_record(const McProfileResponse& profile, const MinecraftTokenResponse& minecraft_token,
                              const std::optional<std::string>& refresh_token, std::int64_t now_unix_seconds);

// The text of an XSTS refusal code.
std::string xsts_error_text(std::uint64_t xerr);

}  // namespace qv::auth
