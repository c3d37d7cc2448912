#include "version/version_folders.h"

#include <algorithm>
#include <system_error>

#include "core/unicode_text.h"
#include "core/utf8.h"

namespace qv {

std::vector<VersionFolder> list_version_folders(const std::filesystem::path& versions) {
  std::vector<VersionFolder> folders;
  std::error_code error;
  if (!std::filesystem::is_directory(versions, error)) return folders;
  std::filesystem::directory_iterator entries(versions, error);
  if (error) return folders;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    std::error_code type_error;
    if (!entries->is_directory(type_error)) continue;
    std::string raw_name = entries->path().filename().string();
    std::string name = utf8_lossy(raw_name);
    folders.push_back(VersionFolder{std::move(raw_name), std::move(name), entries->path()});
  }
  // Later folders may replace what earlier ones credited; name order keeps the answer the
  // same on every file system (and as Windows lists it) instead of following hash order.
  std::ranges::sort(folders, {}, &VersionFolder::raw_name);
  return folders;
}

}  // namespace qv
