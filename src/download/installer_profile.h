#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "download/download_job.h"
#include "download/loader_profile.h"
#include "download/version_jobs.h"
#include "net/http_client.h"

namespace qv {

// What the Forge or NeoForge step keeps for the installer run after the downloads.
struct PendingInstallerRun {
  LoaderKind loader = LoaderKind::Forge;
  std::string loader_label;  // "Forge" or "NeoForge"
  std::string loader_version;
  std::string installer_bytes;
  Json install_profile;
};

// "forge" or "neoforge": the file names of a run.
std::string_view installer_file_stem(LoaderKind loader);

// The installer JAR's URL on the loader's maven.
std::string installer_url(LoaderKind loader, std::string_view game_version, std::string_view loader_version);

// The Forge or NeoForge step of an install: fetches the installer, reads its
// version document and install profile, appends the library jobs of both and
// merges the version document into `profile`.
Result<PendingInstallerRun> prepare_installer_profile(std::string_view game_version, LoaderKind loader,
                                                      std::string_view loader_version, Json& profile,
                                                      std::vector<DownloadJob>& jobs, const net::HttpClient& client,
                                                      EventSink& events);

}  // namespace qv
