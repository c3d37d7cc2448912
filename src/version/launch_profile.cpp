/*
 * Chooses the JSON profile that launches a version with a given loader. It builds an ordered list
 * of candidate files per loader, adding for Forge and NeoForge the matching folders found by
 * scanning the versions directory. It returns the first candidate that exists and classifies as
 * that loader, and a read error on any candidate ends the search instead of falling through.
 */
#include "version/launch_profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <vector>

#include "version/profile_classify.h"
#include "version/profile_read.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "version/validate.h"

namespace qv {
namespace {

using std::filesystem::path;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_real_directory(DIR* dir, const dirent* entry) {
  // A link is reported as DT_LNK and rejected; when the file system gives DT_UNKNOWN, fstatat
  // without following links decides.
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Adds the profiles of Forge or NeoForge folders of `id` that the installers
// leave beside the version folder. Links are not followed here.
Result<void> scan_loader_folders(const path& versions, std::string_view id, bool neoforge, std::vector<path>& candidates) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(versions.c_str()));
  if (!dir) return fail(AppError::launch(fmt::format("Failed to read installed versions: {}", os_error_text(errno))));
  std::size_t seen = 0;
  while (true) {
    // errno is cleared so a null from readdir can be told apart: zero means the end, non-zero a
    // read error.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(io_error(errno));
      return {};
    }
    const std::string_view raw_name = entry->d_name;
    if (raw_name == "." || raw_name == "..") continue;
    // "." and ".." are not counted, so the limit applies only to real entries.
    if (++seen > kMaxVersionsScanEntries) {
      return fail(AppError::launch("Installed versions directory contains too many entries"));
    }
    if (!is_real_directory(dir.get(), entry)) continue;
    const std::string name = utf8_lossy(raw_name);
    // The file path uses the raw bytes so the real file is opened; the lossy UTF-8 name is used
    // only for matching.
    const path profile = versions / raw_name / fmt::format("{}.json", raw_name);
    if (!neoforge) {
      if (forge_folder_matches(name, id)) candidates.push_back(profile);
      continue;
    }
    if (!name.starts_with("neoforge-")) continue;
    auto document = read_version_profile(profile);
    if (!document) return fail(document.error());
    // An empty result is skipped, while an error fails the whole scan.
    if (!*document) continue;
    const auto inherits = (*document)->find("inheritsFrom");
    // NeoForge folders are matched by content: only a profile whose inheritsFrom equals id is
    // added.
    if (inherits != (*document)->end() && inherits->is_string() && inherits->get_ref<const std::string&>() == id) {
      candidates.push_back(profile);
    }
  }
}

}  // namespace

Result<Json> resolve_launch_profile(const path& game_dir, std::string_view id, const std::optional<std::string>& loader) {
  if (auto valid = validate_version_id(id); !valid) return fail(AppError::launch(valid.error()));
  const path versions = game_dir / "versions";
  const path version_dir = versions / id;
  const std::string expected = loader.value_or("vanilla");

  std::vector<path> candidates;
  if (expected == "vanilla") {
    candidates = {version_dir / "vanilla.json", version_dir / fmt::format("{}.json", id)};
  } else if (expected == "fabric") {
    const std::string legacy = fmt::format("{}-fabric", id);
    // Example for id "1.20.1": versions/1.20.1/fabric.json is tried first, then
    // versions/1.20.1-fabric/1.20.1-fabric.json.
    candidates = {version_dir / "fabric.json", versions / legacy / fmt::format("{}.json", legacy)};
  } else if (expected == "forge" || expected == "neoforge") {
    // The folder's own forge.json or neoforge.json comes first; scanned folders follow in
    // directory order.
    candidates = {version_dir / fmt::format("{}.json", expected)};
    if (auto scanned = scan_loader_folders(versions, id, expected == "neoforge", candidates); !scanned) {
      return fail(scanned.error());
    }
  } else if (expected == "optifine") {
    candidates = {version_dir / "optifine.json"};
  } else {
    return fail(AppError::launch("Unsupported mod loader"));
  }

  for (const path& candidate : candidates) {
    auto profile = read_version_profile(candidate);
    if (!profile) return fail(profile.error());
    if (*profile && classify_version_profile(**profile) == expected) return std::move(**profile);
  }
  return fail(AppError::launch(fmt::format("Версия {} ({}) не скачана", id, expected)));
}

}  // namespace qv
