#pragma once

#include <string_view>

#include "storage/account_record.h"

namespace qv {

// The hosts of the skin services, settings of the build.
inline constexpr std::string_view kSessionServerHost = "sessionserver.mojang.com";  // Microsoft profiles
inline constexpr std::string_view kTextureHost = kMinecraftTextureHost;             // their textures
inline constexpr std::string_view kSkinSystemHost = kElybySkinSystemHost;           // Ely.by skins
// The one host the Ely.by skin system may redirect to, under "/storage/skins/".
inline constexpr std::string_view kElybyStorageHost = "ely.by";

}  // namespace qv
