/*
 * Turns loader metadata into download jobs and merges it into a version profile.
 * loader_library_job maps one library entry to a job, either from its downloads.artifact object or
 * from a Maven name and repository URL. merge_loader_profile appends the loader's libraries and
 * arguments to the profile, overrides its main class and records the loader version.
 * prepare_fabric_profile validates both versions, fetches the Fabric profile JSON from its meta
 * host and runs both steps over it. The installer-based loaders use the same two functions from
 * their own step.
 */
#include "download/loader_profile.h"

#include <array>
#include <fmt/format.h>

#include "download/download_events.h"
#include "download/install_status.h"
#include "download/json_access.h"
#include "fs/library_path.h"
#include "fs/safe_path.h"
#include "net/metadata_fetch.h"
#include "version/validate.h"

namespace qv {
namespace {

constexpr std::array<std::string_view, 1> fabric_meta_hosts = {fabric_meta_host};
constexpr std::uint64_t fabric_profile_max_bytes = 8 * 1024 * 1024;

const char* invalid_coordinate_text(LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Fabric: return "Invalid Fabric Maven coordinate";
    case LoaderKind::Forge: return "Invalid Forge Maven coordinate";
    case LoaderKind::NeoForge: return "Invalid NeoForge Maven coordinate";
  }
  // Reached only for a value outside the enum's three kinds.
  return "Invalid Maven coordinate";
}

// Appends copies of `from`'s elements to `to` when both are arrays.
void append_array(Json* to, const Json* from) {
  if (to == nullptr || from == nullptr || !to->is_array() || !from->is_array()) return;
  // Elements are appended after the existing ones, so the profile's own entries stay first;
  // duplicates are kept.
  for (const Json& element : *from) to->push_back(element);
}

Json* member(Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  // Null for non-objects and missing keys, so the result can go straight to append_array.
  return found == value.end() ? nullptr : &*found;
}

}  // namespace

Result<std::optional<DownloadJob>> loader_library_job(const Json& entry, LibraryForm form,
                                                      const RelativePath& libraries_dir, LoaderKind loader) {
  if (!entry.is_object()) return std::nullopt;
  if (form == LibraryForm::Artifact) {
    const Json* artifact = json_at(entry, {"downloads", "artifact"});
    if (artifact == nullptr || !artifact->is_object()) return std::nullopt;
    auto url = json_string_at(*artifact, {"url"});
    auto path = json_string_at(*artifact, {"path"});
    // An artifact with a missing or empty url, or a path that is missing or fails
    // RelativePath::parse, is skipped rather than reported. The sha1 is optional.
    if (!url || url->empty() || !path) return std::nullopt;
    auto relative = RelativePath::parse(*path);
    if (!relative) return std::nullopt;
    return DownloadJob{*url, libraries_dir / *relative, json_string_at(*artifact, {"sha1"})};
  }
  auto name = json_string_at(entry, {"name"});
  auto url = json_string_at(entry, {"url"});
  if (!name || !url) return std::nullopt;
  auto path = maven_library_path(*name);
  // In Maven form a missing name or url is skipped, but a coordinate that does not parse is an
  // error.
  if (!path) return fail(AppError::download(invalid_coordinate_text(loader)));
  // maven_library_path gives only safe relative paths.
  // A published digest is checked like any other.
  return DownloadJob{*url + *path, libraries_dir / *RelativePath::parse(*path), json_string_at(entry, {"sha1"})};
}

void merge_loader_profile(Json& profile, const Json& loader_document, LoaderKind loader,
                          std::string_view loader_version) {
  append_array(member(profile, "libraries"), json_at(loader_document, {"libraries"}));
  // mainClass is replaced only when the loader document has a string one.
  if (auto main_class = json_string_at(loader_document, {"mainClass"}); main_class && profile.is_object()) {
    profile["mainClass"] = *main_class;
  }
  // minecraftArguments is carried over only for Forge.
  if (loader == LoaderKind::Forge && profile.is_object()) {
    if (auto arguments = json_string_at(loader_document, {"minecraftArguments"})) {
      profile["minecraftArguments"] = *arguments;
    }
  }
  const Json* loader_arguments = json_at(loader_document, {"arguments"});
  Json* profile_arguments = member(profile, "arguments");
  // Arguments are merged only when both sides hold an arguments object; "game" and "jvm" are each
  // appended only when both sides have that array.
  if (loader_arguments != nullptr && loader_arguments->is_object() && profile_arguments != nullptr &&
      profile_arguments->is_object()) {
    for (std::string_view kind : {"game", "jvm"}) {
      append_array(member(*profile_arguments, kind), json_at(*loader_arguments, {kind}));
    }
  }
  // Forge and NeoForge record their version under their own key; Fabric records none.
  if (!profile.is_object()) return;
  if (loader == LoaderKind::Forge) profile["_forge_version"] = std::string(loader_version);
  if (loader == LoaderKind::NeoForge) profile["_neoforge_version"] = std::string(loader_version);
}

Result<void> prepare_fabric_profile(std::string_view game_version, std::string_view loader_version,
                                    Json& profile, std::vector<DownloadJob>& jobs,
                                    EventSink& events) {
  emit_download_status(events, status_fetching_fabric);
  // Both versions are checked before they are placed in the URL path.
  if (auto valid = validate_minecraft_version(game_version, "Minecraft version", 64); !valid) return valid;
  if (auto valid = validate_minecraft_version(loader_version, "Fabric loader version", 128); !valid) return valid;

  // The fetch may go only to the meta host, and the body is capped at 8 MiB.
  const net::MetadataRequest request{
      .url = fmt::format("https://{}/v2/versions/loader/{}/{}/profile/json", fabric_meta_host, game_version,
                         loader_version),
      .allowed_hosts = fabric_meta_hosts,
      .max_bytes = fabric_profile_max_bytes,
  };
  auto document = net::fetch_metadata_json(request);
  if (!document) return fail(std::move(document.error()));

  if (const Json* libraries = json_at(*document, {"libraries"}); libraries != nullptr && libraries->is_array()) {
    const RelativePath libraries_dir = InstallPaths::libraries_dir();
    for (const Json& entry : *libraries) {
      // Fabric libraries are always read in Maven form.
      auto job = loader_library_job(entry, LibraryForm::Maven, libraries_dir, LoaderKind::Fabric);
      if (!job) return fail(std::move(job.error()));
      if (*job) jobs.push_back(std::move(**job));
    }
  }
  merge_loader_profile(profile, *document, LoaderKind::Fabric, loader_version);
  return {};
}

}  // namespace qv
