#pragma once

#include <optional>
#include <string>

namespace qv {

// One file to fetch into the game directory.
struct DownloadJob {
  std::string url;
  // Absolute target path.
  std::string path;
  // Expected SHA-1 in hex, either case; a job without one is fetched every time.
  std::optional<std::string> sha1;

  friend bool operator==(const DownloadJob&, const DownloadJob&) = default;
};

}  // namespace qv
