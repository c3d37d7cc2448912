#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qv {

// The game-directory material of the offline skin set-up. The marker texts
// and the pack description are fixed texts of this build: the set-up writes
// them and the removal recognises the launcher's own material by them.

// CustomSkinLoader: its folder, the LocalSkin folder and the files there.
inline constexpr std::string_view kSkinLoaderFolder = "CustomSkinLoader";
inline constexpr std::string_view kLocalSkinFolder = "CustomSkinLoader/LocalSkin/skins";
inline constexpr std::string_view kOwnershipListName = ".quorvane_owned.json";
inline constexpr std::string_view kSkinLoaderConfigName = "CustomSkinLoader.json";
inline constexpr std::string_view kSkinLoaderBackupName = "CustomSkinLoader.json.quorvane.bak";
inline constexpr std::string_view kConfigMarkerName = ".quorvane_config_created";
inline constexpr std::string_view kConfigMarkerText = "Created by Quorvane";

// The skin resource pack.
inline constexpr std::string_view kPacksFolder = "resourcepacks";
inline constexpr std::string_view kPackName = "QuorvaneSkin";
inline constexpr std::string_view kPackFolder = "resourcepacks/QuorvaneSkin";
inline constexpr std::string_view kPackMarkerName = ".quorvane_owned";
inline constexpr std::string_view kPackMarkerText = "Quorvane skin pack";
inline constexpr std::string_view kPackDescription = "Quorvane Skin";

// Read limits of the set-up's own files.
inline constexpr std::uint64_t kMaxSkinLoaderConfigBytes = 1024 * 1024;
inline constexpr std::uint64_t kMaxOwnershipListBytes = 16 * 1024;
inline constexpr std::uint64_t kMaxMarkerBytes = 128;
inline constexpr std::uint64_t kMaxPackMetadataBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxOptionsBytes = 4 * 1024 * 1024;

}  // namespace qv
