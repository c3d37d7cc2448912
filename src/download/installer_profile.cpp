/*
 * Prepares the installer-based loader step before the downloads start. prepare_installer_profile
 * builds the installer URL on the loader's Maven host, checks it against the trusted hosts and
 * fetches the JAR into memory. It opens the JAR as a ZIP over those same bytes and reads the
 * version document and the install profile, in an order and with a fallback that depend on the
 * loader. It turns the libraries of both into download jobs and merges the version document into
 * the caller's profile. The installer bytes and the install profile come back in a
 * PendingInstallerRun, so the installer can run once the downloads are done.
 */
#include "download/installer_profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "archive/zip_archive.h"
#include "archive/zip_source.h"
#include "download/download_events.h"
#include "download/installer_fetch.h"
#include "download/json_access.h"
#include "net/trusted_hosts.h"

namespace qv {
namespace {

// Every kind other than NeoForge is labelled "Forge".
std::string_view loader_label(LoaderKind loader) { return loader == LoaderKind::NeoForge ? "NeoForge" : "Forge"; }

// The installer bytes read in place, so that the archive holds no second copy.
class BorrowedBytes final : public archive::ZipSource {
 public:
  // Holds only a view, so the string it was built from must stay alive while the archive reads it.
  explicit BorrowedBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::copy_n(bytes_.data() + offset, out.size(), out.data());
    return {};
  }

 private:
  std::string_view bytes_;
};

// Forge ships version.json at the root or, in the old form, its content as the
// install profile's versionInfo.
Result<Json> read_forge_version_document(const archive::ZipArchive& archive, const Json& install_profile,
                                         std::string_view label) {
  // The root entry wins when both exist. versionInfo was parsed along with the install profile, so
  // it is returned as it stands.
  if (archive.find("version.json")) return read_zip_entry(archive, "version.json", label);
  if (const Json* info = json_at(install_profile, {"versionInfo"})) return *info;
  return fail(AppError::download("Neither version.json nor versionInfo found in Forge installer"));
}

Result<void> append_library_jobs(const Json& document, bool artifact_only, LoaderKind loader,
                                 std::vector<DownloadJob>& jobs) {
  const Json* libraries = json_at(document, {"libraries"});
  // A missing libraries field, or one that is not an array, adds no jobs rather than failing.
  if (libraries == nullptr || !libraries->is_array()) return {};
  const RelativePath libraries_dir = InstallPaths::libraries_dir();
  for (const Json& entry : *libraries) {
    const Json* artifact = json_at(entry, {"downloads", "artifact"});
    const bool artifact_form = artifact != nullptr && artifact->is_object();
    // In artifact-only mode, used for the install profile, entries without a downloads.artifact
    // object are skipped. Otherwise those entries go through the Maven name-and-url form.
    if (artifact_only && !artifact_form) continue;
    auto job =
        loader_library_job(entry, artifact_form ? LibraryForm::Artifact : LibraryForm::Maven, libraries_dir, loader);
    if (!job) return fail(std::move(job.error()));
    // An entry that yields no job is dropped silently; only an error from loader_library_job ends
    // the loop.
    if (*job) jobs.push_back(std::move(**job));
  }
  return {};
}

}  // namespace

std::string_view installer_file_stem(LoaderKind loader) {
  return loader == LoaderKind::NeoForge ? "neoforge" : "forge";
}

// Forge with game G and loader L gives ".../forge/G-L/forge-G-L-installer.jar"; the NeoForge path
// uses the loader version alone.
std::string installer_url(LoaderKind loader, std::string_view game_version, std::string_view loader_version) {
  if (loader == LoaderKind::NeoForge) {
    return fmt::format("https://{}/releases/net/neoforged/neoforge/{}/neoforge-{}-installer.jar",
                       net::neoforge_maven_host, loader_version, loader_version);
  }
  return fmt::format("https://{}/net/minecraftforge/forge/{}-{}/forge-{}-{}-installer.jar", net::forge_maven_host,
                     game_version, loader_version, game_version, loader_version);
}

Result<PendingInstallerRun> prepare_installer_profile(std::string_view game_version, LoaderKind loader,
                                                      std::string_view loader_version, Json& profile,
                                                      std::vector<DownloadJob>& jobs, const net::HttpClient& client,
                                                      EventSink& events) {
  const std::string_view label = loader_label(loader);
  emit_download_status(events, fmt::format("Fetching {} metadata...", label));

  // The built URL is still checked against the trusted hosts, and an untrusted one fails before
  // any request is sent.
  const auto url = net::trusted_download_url(installer_url(loader, game_version, loader_version));
  if (!url) return fail(AppError::download(fmt::format("Untrusted {} installer URL", label)));
  const std::string archive_label = fmt::format("{} installer", label);
  auto bytes = fetch_installer_bytes(client, *url, archive_label, installer_max_bytes);
  if (!bytes) return fail(std::move(bytes.error()));

  auto zip = archive::ZipArchive::open_source(std::make_shared<BorrowedBytes>(*bytes), archive::ZipLimits{});
  if (!zip) {
    return fail(AppError::download(fmt::format("Failed to open {} installer ZIP: {}", label, zip.error().text)));
  }
  Json version_document;
  Json install_profile;
  // NeoForge needs both entries at the archive root. Forge reads the install profile first,
  // because its version document may live inside it.
  if (loader == LoaderKind::NeoForge) {
    auto version = read_zip_entry(*zip, "version.json", archive_label);
    if (!version) return fail(std::move(version.error()));
    version_document = std::move(*version);
    auto install = read_zip_entry(*zip, "install_profile.json", archive_label);
    if (!install) return fail(std::move(install.error()));
    install_profile = std::move(*install);
  } else {
    auto install = read_zip_entry(*zip, "install_profile.json", archive_label);
    if (!install) return fail(std::move(install.error()));
    install_profile = std::move(*install);
    auto version = read_forge_version_document(*zip, install_profile, archive_label);
    if (!version) return fail(std::move(version.error()));
    version_document = std::move(*version);
  }

  // The version document's libraries are taken in either form and come first. The install profile
  // contributes only its artifact-form entries.
  if (auto added = append_library_jobs(version_document, false, loader, jobs); !added)
    return fail(added.error());
  if (auto added = append_library_jobs(install_profile, true, loader, jobs); !added) return fail(added.error());
  // Any failure above returns before this merge, so `profile` is left unchanged, though jobs
  // appended by then stay in `jobs`.
  merge_loader_profile(profile, version_document, loader, loader_version);

  return PendingInstallerRun{
      .loader = loader,
      .loader_label = std::string(label),
      .loader_version = std::string(loader_version),
      .installer_bytes = std::move(*bytes),
      .install_profile = std::move(install_profile),
  };
}

}  // namespace qv
