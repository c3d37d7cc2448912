#pragma once

#include <optional>
#include <string>

#include "fs/safe_path.h"

namespace qv {

// One file to fetch into the game directory.
struct DownloadJob {
  std::string url;
  // Where the file goes, below the game directory; never empty.
  RelativePath target;
  // Expected SHA-1 in hex, either case; a job without one is fetched every time.
  std::optional<std::string> sha1;

  friend bool operator==(const DownloadJob&, const DownloadJob&) = default;
};

}  // namespace qv
