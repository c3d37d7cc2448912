#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "server/server_client.h"

namespace qv {

// Where the first stable build of a Paper builds list lives and its SHA-256.
struct PaperDownload {
  std::string url;
  std::string sha256;
};

// The first build whose channel is "STABLE", in the list's order.
std::expected<PaperDownload, std::string> find_paper_download(const Json& builds);

// Downloads the server JAR of a Paper or Purpur identifier into its folder:
// Paper's first stable build verified by SHA-256, Purpur's latest build.
std::expected<void, std::string> server_install(std::string_view game_dir, std::string_view server_id,
                                                const ServerClientSettings& settings = {});

// Asks the player for a JAR; nothing when they cancel.
using PickServerJar = std::function<std::optional<std::string>()>;

// Copies a Spigot or CraftBukkit JAR that the player built into the server
// folder: true when installed, false when the dialog was cancelled.
std::expected<bool, std::string> server_import(std::string_view game_dir, std::string_view server_id,
                                               const PickServerJar& pick, const ServerClientSettings& settings = {});

}  // namespace qv
