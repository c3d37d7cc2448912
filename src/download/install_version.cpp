/*
 * Installs one game version into a game directory. It checks the request, takes the install lock,
 * fetches the version metadata and checks it, then gathers the download jobs of the version, of at
 * most one mod loader and of the assets, merges them and downloads them all. Only after that does
 * it write the version's JSON files, run a prepared loader installer and, last, write the loader's
 * marker file. Status texts go out in install_status's order, and the lock guard lives until
 * return, so every way out frees it.
 */
#include "download/install_version.h"

#include <chrono>
#include <fmt/format.h>
#include <vector>

#include "download/download_events.h"
#include "download/downloader.h"
#include "download/install_lock.h"
#include "download/install_status.h"
#include "download/installer_profile.h"
#include "download/installer_run.h"
#include "download/json_access.h"
#include "download/loader_profile.h"
#include "download/profile_file.h"
#include "download/version_jobs.h"
#include "fs/atomic_write.h"
#include "fs/game_dir.h"
#include "java/portable_runtime.h"
#include "java/required_major.h"
#include "net/metadata_fetch.h"
#include "net/redirect_policies.h"
#include "net/trusted_hosts.h"
#include "version/validate.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The single loader a request names: its kind and the version text given for it.
struct LoaderChoice {
  LoaderKind kind;
  std::string version;
};

// The one loader asked for, checked; nothing for a vanilla install.
Result<std::optional<LoaderChoice>> chosen_loader(const InstallRequest& request) {
  // Counts the loader fields that are set; two set fields (for example Fabric and Forge) give 2
  // and are refused before either is read.
  const int given = int(request.fabric_loader.has_value()) + int(request.forge_version.has_value()) +
                    int(request.neoforge_version.has_value());
  if (given > 1) return fail(AppError::download("Only one mod loader can be installed at a time"));
  std::optional<LoaderChoice> choice;
  const char* label = nullptr;
  if (request.fabric_loader) {
    choice = LoaderChoice{LoaderKind::Fabric, *request.fabric_loader};
    label = "Fabric loader version";
  } else if (request.forge_version) {
    choice = LoaderChoice{LoaderKind::Forge, *request.forge_version};
    label = "Forge version";
  } else if (request.neoforge_version) {
    choice = LoaderChoice{LoaderKind::NeoForge, *request.neoforge_version};
    label = "NeoForge version";
  }
  if (choice) {
    // Loader versions get the same check as game versions but with a 128-byte limit; the label
    // names the field in the error.
    if (auto valid = validate_minecraft_version(choice->version, label, 128); !valid) return fail(valid.error());
  }
  return choice;
}

net::ClientConfig download_client_config() {
  return net::ClientConfig{
      .user_agent = "Ferrowick/1.0",
      .connect_timeout = 15s,
      .total_timeout = 300s,
      .follow_redirect = net::trusted_download_redirect,
  };
}

// A folder below the game directory, made by its walk.
Result<void> create_folder(const GameDir& game_dir, const RelativePath& folder) {
  // The walk creates missing folders; the descriptor is dropped at once because only the folder's
  // existence matters.
  if (auto created = game_dir.open_dir(folder, true); !created) return fail(std::move(created.error()));
  return {};
}

// Folds the chosen loader into the profile and adds its jobs; a Forge or
// NeoForge installer is kept for its run after the downloads.
Result<std::optional<PendingInstallerRun>> run_loader_step(const LoaderChoice& loader, const InstallPaths& paths,
                                                           const Json& metadata, Json& profile,
                                                           std::vector<DownloadJob>& jobs,
                                                           const net::HttpClient& client, EventSink& events) {
  // The metadata's id is preferred, with the requested version id as fallback.
  const std::string game_version = json_string_at(metadata, {"id"}).value_or(paths.version_id.text());
  // Fabric only merges into the profile and adds jobs, leaving no installer; the other kinds go
  // through prepare_installer_profile, which also gets the HTTP client.
  if (loader.kind == LoaderKind::Fabric) {
    if (auto merged = prepare_fabric_profile(game_version, loader.version, profile, jobs, events); !merged) {
      return fail(std::move(merged.error()));
    }
    return std::nullopt;
  }
  return prepare_installer_profile(game_version, loader.kind, loader.version, profile, jobs, client, events);
}

// The version's own Java major when the profile names a whole number, else the
// one its id needs.
std::uint32_t installer_java_major(const Json& profile, std::string_view version_id) {
  const Json* major = json_at(profile, {"javaVersion", "majorVersion"});
  // Only an unsigned whole number that fits 32 bits counts: 17 gives 17, while 5,000,000,000 or a
  // missing field falls back to the major the id needs.
  if (major != nullptr && major->is_number_unsigned() && major->get<std::uint64_t>() <= UINT32_MAX) {
    return major->get<std::uint32_t>();
  }
  return required_java_major(version_id);
}

std::string_view marker_file_name(LoaderKind kind) {
  switch (kind) {
    case LoaderKind::Fabric: return "fabric.json";
    case LoaderKind::Forge: return "forge.json";
    case LoaderKind::NeoForge: return "neoforge.json";
  }
  return "";
}

// The version id's file and vanilla.json; the serialised profile is kept for the marker.
Result<std::string> write_profile_files(const InstallPaths& paths, const Json& metadata, const Json& profile) {
  const RelativePath version_dir = paths.version_dir();
  if (auto created = create_folder(paths.game_dir, version_dir); !created) return fail(std::move(created.error()));
  auto metadata_text = profile_file_text(metadata);
  if (!metadata_text) return fail(std::move(metadata_text.error()));
  auto profile_text = profile_file_text(profile);
  if (!profile_text) return fail(std::move(profile_text.error()));
  // A version id is a plain name of at most 64 bytes, so this is one too.
  for (const SafeName& name : {*SafeName::parse(paths.version_id.text() + ".json"), *SafeName::parse("vanilla.json")}) {
    // Both names get the unmodified metadata, each written atomically; the loader-merged profile
    // is only returned, for the marker.
    if (auto written = write_file_atomic(paths.game_dir, version_dir / name, *metadata_text); !written) {
      return fail(std::move(written.error()));
    }
  }
  return std::move(*profile_text);
}

}  // namespace

Result<void> install_version(const InstallRequest& request, EventSink& events, const Platform& platform) {
  auto game_dir = resolve_game_dir(request.game_dir, true);
  if (!game_dir) return fail(std::move(game_dir.error()));
  auto version_id = validate_version_id(request.version_id);
  // The id must pass both the version-id rules and validate_minecraft_version with a 64-byte
  // limit.
  if (!version_id) return fail(AppError::download(fmt::format("Invalid version ID: {}", version_id.error())));
  if (auto valid = validate_minecraft_version(request.version_id, "Minecraft version", 64); !valid) {
    return fail(valid.error());
  }
  auto loader = chosen_loader(request);
  if (!loader) return fail(std::move(loader.error()));
  const InstallPaths paths{std::move(*game_dir), std::move(*version_id)};

  // Taken before any request or file write, so two installs into one folder never interleave; an
  // already held lock fails at once.
  auto lock = acquire_install_lock(paths.game_dir);
  if (!lock) return fail(std::move(lock.error()));
  emit_download_status(events, status_fetching_metadata);

  if (auto trusted = net::check_version_metadata_url(request.version_url); !trusted) return fail(trusted.error());
  const net::HttpClient client(download_client_config());
  auto metadata = net::fetch_metadata_bytes(client, request.version_url, net::metadata_max_bytes);
  if (!metadata) return fail(std::move(metadata.error()));
  // A missing id also compares unequal, so metadata without one is refused.
  if (json_string_at(*metadata, {"id"}) != request.version_id) {
    return fail(AppError::download("Version metadata ID does not match the requested version"));
  }
  if (auto created = create_folder(paths.game_dir, paths.version_dir()); !created) return created;

  std::vector<DownloadJob> jobs;
  if (auto listed = collect_version_jobs(*metadata, paths, platform, jobs); !listed) return listed;
  Json profile = *metadata;
  std::optional<PendingInstallerRun> installer;
  if (*loader) {
    auto merged = run_loader_step(**loader, paths, *metadata, profile, jobs, client, events);
    if (!merged) return fail(std::move(merged.error()));
    installer = std::move(*merged);
  }
  // Asset jobs are read from the merged profile, after the loader step, so its changes are seen.
  if (auto assets = collect_asset_jobs(profile, paths, client, jobs); !assets) return assets;
  auto merged = merge_download_jobs(std::move(jobs), paths.game_dir);
  if (!merged) return fail(std::move(merged.error()));

  emit_download_status(events, status_downloading_files(merged->size()));
  DownloadContext context(client, paths.game_dir, events, merged->size());
  // Profile files are written only after every download succeeded, so a failed download leaves no
  // new version JSON behind.
  if (auto downloaded = download_files(*merged, context); !downloaded) return downloaded;

  auto profile_text = write_profile_files(paths, *metadata, profile);
  if (!profile_text) return fail(std::move(profile_text.error()));
  if (installer) {
    // The installer runs once the profile files exist, with the Java major read from the merged
    // profile or derived from the requested id.
    const PortableJavaSetup java_setup = PortableJavaSetup::for_platform(platform);
    const InstallerRunContext context{
        .game_dir = paths.game_dir,
        .events = events,
        .java_major = installer_java_major(profile, request.version_id),
        .java_setup = java_setup,
    };
    if (auto ran = run_loader_installer(context, *installer); !ran) return ran;
  }
  if (*loader) {
    // The marker holds the merged profile and is written last, only after any installer has
    // succeeded.
    const RelativePath marker = paths.version_dir() / *SafeName::parse(marker_file_name((*loader)->kind));
    if (auto written = write_file_atomic(paths.game_dir, marker, *profile_text); !written) return written;
  }
  emit_download_status(events, status_complete);
  return {};
}

}  // namespace qv
