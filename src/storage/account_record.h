#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// An account record is one JSON object of the accounts file. The tokens never
// stay in it: they live in the credential store.

inline constexpr std::size_t kMaxSavedAccounts = 100;
inline constexpr std::size_t kMaxAccountTokenBytes = 16'384;

// The authlib-injector API root of the Ely.by account service, the only
// value an Ely.by record may carry as `authlib_injector_host`.
inline constexpr std::string_view kElybyAuthlibInjectorApiRoot = "https://account.ely.by/api/authlib-injector/";

// The hosts a record's `skin_url` may name.
inline constexpr std::string_view kMinecraftTextureHost = "textures.minecraft.net";
inline constexpr std::string_view kElybySkinSystemHost = "skinsystem.ely.by";

// The keys a stored record may keep: every record key but the two tokens.
inline constexpr std::array<std::string_view, 11> kStoredAccountKeys = {
    "uuid",        "username",        "type",       "skin_model",      "skin_filename",         "skin_url",
    "skin_source", "has_custom_skin", "expires_at", "skin_updated_at", "authlib_injector_host",
};

inline constexpr std::string_view kAccessTokenKey = "access_token";
inline constexpr std::string_view kRefreshTokenKey = "refresh_token";

// 2 to 16 bytes, each an ASCII letter, digit or "_".
bool is_account_username(std::string_view text);

// "microsoft", "elyby" or "offline".
bool is_account_type(std::string_view text);

// Checks a whole account list: an array of at most 100 records, each
// following the record rules, no two uuids alike after ASCII lower-casing.
// The first broken rule is the error (Storage).
Result<void> validate_accounts(const Json& accounts);

}  // namespace qv
