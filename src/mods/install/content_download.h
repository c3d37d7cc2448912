#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/event_sink.h"
#include "net/http_client.h"

namespace qv {

// The arguments of download_mod_file, as the page sends them.
struct ContentDownloadRequest {
  std::optional<std::string> operation_id;
  std::string game_dir;
  std::string url;
  std::string filename;
  // Mods: a version's own mod folder; plugins: the server; modpacks: the title.
  std::optional<std::string> subfolder;
  std::optional<std::string> content_type;
};

// Installs one catalogue file picked in the page: a plain file in its content
// folder, a world package under "saves" or a ".mrpack" modpack with its
// registry record, chosen by the content type. The URL must be https on a
// content host; "content-install-progress" events tagged with the operation id
// follow the install, "done" only once all of it succeeded.
std::expected<void, std::string> download_mod_file(const ContentDownloadRequest& request, EventSink& events,
                                                   const net::ClientConfig& client_config);

}  // namespace qv
