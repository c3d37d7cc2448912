#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"

namespace qv::auth {

// The device authorization answer; every key required.
struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

// The token answer of the device-code and refresh grants; null counts as absent.
struct MsTokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

// Xbox Live user authentication.
struct XblResponse {
  std::string token;
  Json display_claims;
};

// XSTS authorization, success and error alike.
struct XstsResponse {
  std::optional<std::string> token;
  std::optional<std::uint64_t> xerr;
};

// Login with Xbox; `username` must be present but is not kept.
struct MinecraftTokenResponse {
  std::string access_token;
  std::optional<std::int64_t> expires_in = std::nullopt;
};

struct McProfileSkin {
  std::string url;
  std::string variant;  // empty when absent
};

struct McProfileResponse {
  std::string id;
  std::string name;
  std::vector<McProfileSkin> skins;
};

Result<DeviceCodeResponse> read_device_code_response(const Json& document);
Result<MsTokenResponse> read_ms_token_response(const Json& document);
Result<XblResponse> read_xbl_response(const Json& document);
Result<XstsResponse> read_xsts_response(const Json& document);
Result<MinecraftTokenResponse> read_minecraft_token_response(const Json& document);
Result<McProfileResponse> read_mc_profile_response(const Json& document);

}  // namespace qv::auth
