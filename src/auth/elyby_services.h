#pragma once

#include <string_view>

#include "storage/account_record.h"

namespace qv::auth {

// The Ely.by authentication server: password sign-in and token validation.
inline constexpr std::string_view elyby_auth_host = "authserver.ely.by";
inline constexpr std::string_view elyby_authenticate_path = "/auth/authenticate";
inline constexpr std::string_view elyby_validate_path = "/auth/validate";

// The Ely.by account service: the authorization page players open, and the
// authlib-injector API root the game is pointed at.
inline constexpr std::string_view elyby_account_host = "account.ely.by";
inline constexpr std::string_view elyby_authorization_path = "/oauth2/v1";
inline constexpr std::string_view elyby_authlib_injector_root = kElybyAuthlibInjectorApiRoot;
static_assert(elyby_authlib_injector_root == "https://account.ely.by/api/authlib-injector/");

// The Ely.by skin system; a player's skin is "{origin}/skins/{name}.png".
inline constexpr std::string_view elyby_skin_origin = "https://skinsystem.ely.by";

}  // namespace qv::auth
