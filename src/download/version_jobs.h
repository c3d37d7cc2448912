#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "download/download_job.h"
#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "version/validate.h"

namespace qv {

// Where the files of one install go, below its game directory.
struct InstallPaths {
  GameDir game_dir;
  VersionId version_id;

  // versions/{id}
  RelativePath version_dir() const { return *RelativePath::parse("versions") / version_id.name(); }
  static RelativePath libraries_dir() { return *RelativePath::parse("libraries"); }
  static RelativePath assets_dir() { return *RelativePath::parse("assets"); }
};

// Appends the client JAR, the logging configuration, then each library that
// applies on `platform`: its artifact, then its natives.
Result<void> collect_version_jobs(const Json& metadata, const InstallPaths& paths, const Platform& platform,
                                  std::vector<DownloadJob>& jobs);

// The asset index a profile names; nothing when it names no index URL.
struct AssetIndexRef {
  SafeName file;  // "{id}.json"
  std::string url;
};
Result<std::optional<AssetIndexRef>> asset_index_ref(const Json& profile);

// One job per object of an asset index, in ascending order of the member names,
// each below `assets_dir`/objects.
Result<std::vector<DownloadJob>> asset_object_jobs(const Json& index, const RelativePath& assets_dir);

// Fetches the profile's asset index through `client`, stores it under
// assets/indexes, and appends its objects.
Result<void> collect_asset_jobs(const Json& profile, const InstallPaths& paths, const net::HttpClient& client,
                                std::vector<DownloadJob>& jobs);

// One job per target path: the first URL given for a path is kept; a SHA-1
// fills in a missing one; two different SHA-1 texts for one path are an error,
// which names the path below `game_dir`.
Result<std::vector<DownloadJob>> merge_download_jobs(std::vector<DownloadJob> jobs, const GameDir& game_dir);

}  // namespace qv
