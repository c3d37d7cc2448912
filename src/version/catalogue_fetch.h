#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "version/manifest.h"

namespace qv {

// The official version manifest, read strictly; fetched anew on every call.
Result<VersionManifestData> fetch_version_manifest();

// One version's metadata document from an official metadata URL, unchanged,
// once its `id` is the requested version.
Result<Json> fetch_version_meta(std::string_view version_id, std::string_view url);

// The Fabric meta service's loader list for a game version, unchanged.
Result<Json> fetch_fabric_versions(std::string_view minecraft_version);

// Forge versions from the promotions document, latest first.
Result<std::vector<std::string>> fetch_forge_versions(std::string_view minecraft_version);

// NeoForge versions of the game version from the maven's list, newest first.
Result<std::vector<std::string>> fetch_neoforge_versions(std::string_view minecraft_version);

}  // namespace qv
