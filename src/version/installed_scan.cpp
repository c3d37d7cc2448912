/*
 * Works out, from the files under "<game_dir>/versions", which version ids are installed and for
 * which loaders. Scan visits each folder once and credits flags into one map from three sources:
 * marker profiles in a folder that has its own client JAR, the folder's own profile (credited to
 * its inheritsFrom parent when that parent's JAR exists), and the profiles inside folders named
 * like Forge or NeoForge installs. The installed flag is derived only after every folder has been
 * visited.
 */
#include "version/installed_scan.h"

#include <fmt/format.h>
#include <system_error>

#include "version/profile_classify.h"
#include "version/profile_read.h"
#include "version/validate.h"
#include "version/version_folders.h"

namespace qv {
namespace {

constexpr std::uintmax_t kMinClientJarBytes = 100000;

bool jar_file_present(const std::filesystem::path& jar) {
  std::error_code error;
  const auto status = std::filesystem::status(jar, error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(jar, error);
  // The size must exceed the minimum strictly: a JAR of exactly 100000 bytes counts as absent, as
  // does any status or size error.
  return !error && size > kMinClientJarBytes;
}

const std::string* text_member(const Json& profile, std::string_view key) {
  if (!profile.is_object()) return nullptr;
  const auto member = profile.find(key);
  // Non-object profiles, missing keys and non-string values all give nullptr, so callers check
  // only one thing.
  return member != profile.end() && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

bool* flag_for(InstalledVersionInfo& info, std::string_view loader) {
  if (loader == "vanilla") return &info.vanilla;
  if (loader == "fabric") return &info.fabric;
  if (loader == "forge") return &info.forge;
  if (loader == "neoforge") return &info.neoforge;
  if (loader == "optifine") return &info.optifine;
  return nullptr;
}

// The JSON files directly inside a loader's own folder, parsed; unreadable ones skipped.
template <class Visit>
void for_each_json_profile(const std::filesystem::path& folder, Visit visit) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  // An error while advancing ends the walk; profiles already visited keep their credit.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    if (entries->path().extension() != ".json") continue;
    if (auto profile = read_profile_quietly(entries->path())) visit(*profile);
  }
}

class Scan {
 public:
  explicit Scan(std::filesystem::path versions) : versions_(std::move(versions)) {}

  InstalledVersions run() {
    for (const VersionFolder& folder : list_version_folders(versions_)) visit(folder);
    // Computed here rather than per folder, since a later folder can set loader flags on an id
    // visited earlier.
    for (auto& [id, info] : found_) {
      info.installed = info.vanilla || info.fabric || info.forge || info.neoforge || info.optifine;
    }
    return std::move(found_);
  }

 private:
  std::filesystem::path versions_;
  InstalledVersions found_;

  void visit(const VersionFolder& folder) {
    const std::string& id = folder.name;
    const bool own_jar = jar_file_present(folder.path / (folder.raw_name + ".jar"));
    // Marker profiles count only when the folder holds its own JAR, and they run first so the
    // replacement in credit_markers cannot wipe this folder's later credits.
    if (own_jar) credit_markers(folder);
    credit_own_profile(folder, own_jar);
    if (id.find("-forge") != std::string::npos || id.starts_with("forge-")) credit_forge_folder(folder);
    if (id.starts_with("neoforge-") || id.find("-neoforge") != std::string::npos) credit_neoforge_folder(folder);
  }

  void credit_markers(const VersionFolder& folder) {
    const auto marker = [&](std::string_view loader) {
      return profile_matches_loader(folder.path / fmt::format("{}.json", loader), loader);
    };
    InstalledVersionInfo own;
    // Vanilla is also recognised from the folder's own "<raw_name>.json", not only from
    // vanilla.json.
    own.vanilla = marker("vanilla") || profile_matches_loader(folder.path / (folder.raw_name + ".json"), "vanilla");
    own.fabric = marker("fabric");
    own.forge = marker("forge");
    own.neoforge = marker("neoforge");
    own.optifine = marker("optifine");
    if (!(own.vanilla || own.fabric || own.forge || own.neoforge || own.optifine)) return;
    // A folder's own markers replace what other folders credited to it earlier.
    found_[folder.name] = own;
  }

  void credit_own_profile(const VersionFolder& folder, bool own_jar) {
    const auto profile = read_profile_quietly(folder.path / (folder.raw_name + ".json"));
    if (!profile) return;
    const std::string* inherits = text_member(*profile, "inheritsFrom");
    const std::string parent = inherits ? *inherits : folder.name;
    // A profile without inheritsFrom credits its own folder and needs that folder's JAR; otherwise
    // the parent's JAR must be present. Example: a profile in folder "fabric-x" inheriting
    // "1.20.1" needs versions/1.20.1/1.20.1.jar and credits id "1.20.1".
    const bool ok = parent == folder.name ? own_jar : client_jar_present(versions_, parent);
    if (!ok) return;
    // The entry is created before classification, so a parent can appear in the result with every
    // flag false and installed false.
    InstalledVersionInfo& info = found_[parent];
    const auto loader = classify_version_profile(*profile);
    // A child profile that classifies as vanilla does not mark its parent; only a folder with its
    // own JAR gains vanilla here.
    if (!loader || (*loader == "vanilla" && !own_jar)) return;
    *flag_for(info, *loader) = true;
  }

  void credit_parent(const std::string& parent, bool InstalledVersionInfo::*flag) {
    // An empty parent name is skipped; the member pointer picks which flag to set.
    if (!parent.empty() && client_jar_present(versions_, parent)) found_[parent].*flag = true;
  }

  void credit_forge_folder(const VersionFolder& folder) {
    for_each_json_profile(folder.path, [&](const Json& profile) {
      if (const std::string* inherits = text_member(profile, "inheritsFrom")) {
        credit_parent(*inherits, &InstalledVersionInfo::forge);
      } else {
        // Without inheritsFrom the parent is the name before "-forge", e.g. "1.20.1-forge-47.2.0"
        // gives "1.20.1".
        credit_parent(folder.name.substr(0, folder.name.find("-forge")), &InstalledVersionInfo::forge);
      }
    });
  }

  void credit_neoforge_folder(const VersionFolder& folder) {
    for_each_json_profile(folder.path, [&](const Json& profile) {
      if (const std::string* inherits = text_member(profile, "inheritsFrom")) {
        credit_parent(*inherits, &InstalledVersionInfo::neoforge);
      } else if (auto parent = neoforge_to_minecraft_version(folder.name)) {
        credit_parent(*parent, &InstalledVersionInfo::neoforge);
      }
    });
  }
};

}  // namespace

bool client_jar_present(const std::filesystem::path& versions, std::string_view id) {
  // Parents come from profile files; one that is not a plain folder name never
  // leads the check outside the versions folder.
  if (!validate_version_id(id)) return false;
  return jar_file_present(versions / id / fmt::format("{}.jar", id));
}

bool profile_matches_loader(const std::filesystem::path& profile, std::string_view loader) {
  const auto document = read_profile_quietly(profile);
  if (!document) return false;
  const std::string* main_class = text_member(*document, "mainClass");
  if (!main_class || main_class->empty()) return false;
  return classify_version_profile(*document) == loader;
}

InstalledVersions scan_installed_versions(const PathText& game_dir) {
  return Scan(std::filesystem::path(fmt::format("{}/versions", game_dir.text()))).run();
}

Json installed_versions_to_json(const InstalledVersions& versions) {
  Json answer = Json::object();
  for (const auto& [id, info] : versions) {
    answer[id] = Json{{"installed", info.installed}, {"vanilla", info.vanilla},   {"fabric", info.fabric},
                      {"forge", info.forge},         {"neoforge", info.neoforge}, {"optifine", info.optifine}};
  }
  return answer;
}

}  // namespace qv
