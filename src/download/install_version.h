#pragma once

#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "platform/platform.h"

namespace qv {

// The arguments of `download_version`; an empty loader text is a given value.
struct InstallRequest {
  std::string version_id;
  std::string version_url;
  std::string game_dir;
  std::optional<std::string> fabric_loader;
  std::optional<std::string> forge_version;
  std::optional<std::string> neoforge_version;
};

// Installs a game version, with at most one loader, into a game directory: one
// install per directory at a time, version metadata from the official hosts,
// every file verified, then the profile files; steps go out as `download-status`,
// finished files as `download-progress`. `platform` decides which libraries and
// natives apply.
Result<void> install_version(const InstallRequest& request, EventSink& events,
                             const Platform& platform = Platform::host());

}  // namespace qv
