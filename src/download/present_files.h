#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "download/download_job.h"
#include "fs/safe_path.h"

namespace qv {

class DownloadContext;

struct FileDigest {
  std::string sha1;  // 40 lower-case hex digits
  std::uint64_t size = 0;
};

// The SHA-1 of the regular file at `path`; a directory, link or other special
// file is refused.
Result<FileDigest> download_target_sha1(const std::filesystem::path& path);

// The digest of the regular file `name` in the folder `dir_fd`; `shown` names
// it in the refusal of anything else.
Result<FileDigest> file_sha1_at(int dir_fd, const SafeName& name, const std::string& shown);

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The target's file name, or "file" when it has none or it is not UTF-8.
SafeName display_name(const RelativePath& target);

// What the pass over present files, made before any request, found for one job.
struct PresentCheck {
  // Already present with the expected digest: reported, nothing to fetch.
  bool verified = false;
  // The skip test failed; this becomes the job's answer when its turn comes.
  std::optional<AppError> error = {};
  // The digest of a regular file found at the target, spared a second read later.
  std::optional<std::string> sha1 = {};
};

// The skip test of a job with a digest: a target already correct is reported
// verified, whatever its URL. Present files are hashed on the way for every job.
PresentCheck check_present(const DownloadJob& job, DownloadContext& context);

}  // namespace qv
