#pragma once

#include <string_view>

namespace qv::auth {

// The public OAuth client identifier of this build (the CMake setting MICROSOFT_CLIENT_ID).
extern const std::string_view microsoft_client_id;

// The Microsoft account OAuth service.
inline constexpr std::string_view microsoft_oauth_host = "login.live.com";
inline constexpr std::string_view microsoft_device_code_path = "/oauth20_connect.srf";
inline constexpr std::string_view microsoft_token_path = "/oauth20_token.srf";
inline constexpr std::string_view microsoft_scope = "XboxLive.signin offline_access";
// The verification page the player opens must be on this domain or below it.
inline constexpr std::string_view microsoft_web_domain = "microsoft.com";

// Xbox Live user authentication, XSTS and the Minecraft services.
inline constexpr std::string_view xbox_user_auth_host = "user.auth.xboxlive.com";
inline constexpr std::string_view xbox_relying_party = "http://auth.xboxlive.com";
inline constexpr std::string_view xsts_host = "xsts.auth.xboxlive.com";
inline constexpr std::string_view minecraft_services_host = "api.minecraftservices.com";
inline constexpr std::string_view minecraft_relying_party = "rp://api.minecraftservices.com/";
inline constexpr std::string_view minecraft_texture_host = "textures.minecraft.net";
inline constexpr std::string_view xbox_web_site = "https://www.xbox.com";

}  // namespace qv::auth
