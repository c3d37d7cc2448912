/*
 * Turns a version's metadata into download jobs: the client JAR, the logging configuration, and
 * each artifact and native file that the platform rules allow for a library. It also fetches the
 * asset index, stores it re-serialized under assets/indexes and adds one content-addressed job per
 * object. The collectors append to one shared vector, where a target can appear more than once,
 * and merge_download_jobs reduces that to one job per target.
 */
#include "download/version_jobs.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>

#include "download/json_access.h"
#include "download/profile_file.h"
#include "fs/atomic_write.h"
#include "fs/game_dir.h"
#include "fs/library_path.h"
#include "fs/safe_path.h"
#include "launch/rules.h"
#include "net/metadata_fetch.h"
#include "net/trusted_hosts.h"

namespace qv {
namespace {

constexpr std::string_view asset_objects_base_url = "https://resources.download.minecraft.net";

// A download entry (`url`, `path`, optional `sha1`) as a job below `base`; nothing
// when the entry is unusable, `unsafe` when its path is not a safe relative path.
Result<std::optional<DownloadJob>> library_file_job(const Json* entry, const RelativePath& base, const char* unsafe) {
  // Absent, non-object, URL-less or path-less entries are skipped rather than refused; only a path
  // that RelativePath::parse rejects fails the call.
  if (entry == nullptr || !entry->is_object()) return std::nullopt;
  auto url = json_string_at(*entry, {"url"});
  auto path = json_string_at(*entry, {"path"});
  if (!url || url->empty() || !path) return std::nullopt;
  auto relative = RelativePath::parse(*path);
  if (!relative) return fail(AppError::download(unsafe));
  return DownloadJob{*url, base / *relative, json_string_at(*entry, {"sha1"})};
}

// Exactly 40 hex digits of either case, so the two-character prefix and the file name built from
// it below are plain path parts.
bool is_hex_digest(std::string_view text) {
  return text.size() == 40 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

Result<void> collect_version_jobs(const Json& metadata, const InstallPaths& paths, const Platform& platform,
                                  std::vector<DownloadJob>& jobs) {
  // The JAR goes to versions/{id}/{id}.jar; with no client URL no JAR job is added and nothing
  // fails.
  if (auto url = json_string_at(metadata, {"downloads", "client", "url"})) {
    // A version id is a plain name of at most 64 bytes, so this is one too.
    const SafeName jar = *SafeName::parse(paths.version_id.text() + ".jar");
    jobs.push_back({*url, paths.version_dir() / jar, json_string_at(metadata, {"downloads", "client", "sha1"})});
  }

  if (const Json* file = json_at(metadata, {"logging", "client", "file"}); file != nullptr && file->is_object()) {
    auto id = json_string_at(*file, {"id"});
    auto url = json_string_at(*file, {"url"});
    // A missing id or URL skips the logging file silently, but an id that is not a safe single
    // name fails the whole call.
    if (id && url) {
      auto name = SafeName::parse(*id);
      if (!name) return fail(AppError::download("Invalid logging configuration filename"));
      jobs.push_back({*url, *RelativePath::parse("assets/log_configs") / *name, json_string_at(*file, {"sha1"})});
    }
  }

  const Json* libraries = json_at(metadata, {"libraries"});
  if (libraries == nullptr || !libraries->is_array()) return {};
  const RelativePath libraries_dir = InstallPaths::libraries_dir();
  for (const Json& library : *libraries) {
    if (!library_rules_allow(library, platform)) continue;
    auto artifact = library_file_job(json_at(library, {"downloads", "artifact"}), libraries_dir,
                                     "Unsafe library path in version metadata");
    // On error, jobs appended before it stay in `jobs`; nothing is rolled back.
    if (!artifact) return fail(std::move(artifact.error()));
    if (*artifact) jobs.push_back(std::move(**artifact));

    const Json* classifiers = json_at(library, {"downloads", "classifiers"});
    if (classifiers == nullptr || !classifiers->is_object()) continue;
    // Natives are added only when native_classifier_key picks a key for this platform; a missing
    // or unusable entry under that key is skipped by library_file_job.
    auto key = native_classifier_key(library, *classifiers, platform);
    if (!key) continue;
    auto native = library_file_job(json_at(*classifiers, {*key}), libraries_dir, "Unsafe native path in version metadata");
    if (!native) return fail(std::move(native.error()));
    if (*native) jobs.push_back(std::move(**native));
  }
  return {};
}

Result<std::optional<AssetIndexRef>> asset_index_ref(const Json& profile) {
  // An absent index id falls back to "legacy"; the id and "{id}.json" are checked before the URL
  // is looked at, so a bad id fails even when there is nothing to fetch.
  const std::string id = json_string_at(profile, {"assetIndex", "id"}).value_or("legacy");
  auto name = SafeName::parse(id);
  auto file = name ? SafeName::parse(name->text() + ".json") : std::nullopt;
  if (!file) return fail(AppError::download("Invalid asset index ID"));
  auto url = json_string_at(profile, {"assetIndex", "url"});
  if (!url || url->empty()) return std::nullopt;
  return AssetIndexRef{std::move(*file), *url};
}

Result<std::vector<DownloadJob>> asset_object_jobs(const Json& index, const RelativePath& assets_dir) {
  std::vector<DownloadJob> jobs;
  const Json* objects = json_at(index, {"objects"});
  if (objects == nullptr || !objects->is_object()) return jobs;

  // Sorting fixes the job order by name alone; the views point at keys of `index`, which must
  // outlive this loop.
  std::vector<std::string_view> names;  // objects are read in ascending order of their names
  for (auto it = objects->begin(); it != objects->end(); ++it) names.push_back(it.key());
  std::ranges::sort(names);
  jobs.reserve(names.size());
  for (std::string_view name : names) {
    // Each name came from the keys, so find always lands on a member; a member without a string
    // hash is skipped, while a malformed hash fails the whole index.
    auto hash = json_string_at(*objects->find(name), {"hash"});
    if (!hash) continue;
    if (!is_hex_digest(*hash)) return fail(AppError::download("Invalid asset hash in version metadata"));
    // A hash "3f7a..." gives the URL base/3f/3f7a... and the target assets_dir/objects/3f/3f7a...,
    // with the hash itself as the expected SHA-1.
    const std::string_view prefix = std::string_view(*hash).substr(0, 2);
    // Hexadecimal digits only: always a plain relative path.
    jobs.push_back({fmt::format("{}/{}/{}", asset_objects_base_url, prefix, *hash),
                    assets_dir / *RelativePath::parse(fmt::format("objects/{}/{}", prefix, *hash)), *hash});
  }
  return jobs;
}

Result<void> collect_asset_jobs(const Json& profile, const InstallPaths& paths, const net::HttpClient& client,
                                std::vector<DownloadJob>& jobs) {
  auto ref = asset_index_ref(profile);
  if (!ref) return fail(std::move(ref.error()));
  if (!*ref) return {};
  // The URL is checked before any folder is made or request sent.
  if (!net::is_trusted_download_url((*ref)->url)) return fail(AppError::download("Untrusted asset index URL"));

  const RelativePath indexes = InstallPaths::assets_dir() / *SafeName::parse("indexes");
  if (auto created = paths.game_dir.open_dir(indexes, true); !created) return fail(std::move(created.error()));

  auto index = net::fetch_metadata_bytes(client, (*ref)->url, net::metadata_max_bytes);
  if (!index) return fail(std::move(index.error()));
  // The index is stored before its objects are checked, so an index with a bad hash is still
  // written when the call then fails.
  auto text = profile_file_text(*index);
  if (!text) return fail(std::move(text.error()));
  if (auto written = write_file_atomic(paths.game_dir, indexes / (*ref)->file, *text); !written) {
    return fail(std::move(written.error()));
  }

  auto objects = asset_object_jobs(*index, InstallPaths::assets_dir());
  if (!objects) return fail(std::move(objects.error()));
  jobs.insert(jobs.end(), std::make_move_iterator(objects->begin()), std::make_move_iterator(objects->end()));
  return {};
}

Result<std::vector<DownloadJob>> merge_download_jobs(std::vector<DownloadJob> jobs, const GameDir& game_dir) {
  std::vector<DownloadJob> merged;
  merged.reserve(jobs.size());
  std::unordered_map<std::string, std::size_t> by_path;
  by_path.reserve(jobs.size());
  for (DownloadJob& job : jobs) {
    // Each slot holds the position in `merged` of the first job for that path, so the output keeps
    // first-appearance order and the first URL.
    auto [slot, inserted] = by_path.try_emplace(job.target.text(), merged.size());
    if (inserted) {
      merged.push_back(std::move(job));
      continue;
    }
    DownloadJob& kept = merged[slot->second];
    // SHA-1 texts are compared exactly: "AB12..." and "ab12..." for one path count as conflicting.
    if (!kept.sha1) {
      kept.sha1 = std::move(job.sha1);
    } else if (job.sha1 && *job.sha1 != *kept.sha1) {
      return fail(AppError::download(
          fmt::format("Conflicting hashes for download target {}", game_dir.path_of(job.target).string())));
    }
  }
  return merged;
}

}  // namespace qv
