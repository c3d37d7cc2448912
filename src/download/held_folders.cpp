#include "download/held_folders.h"

#include <sys/resource.h>

#include <algorithm>

namespace qv {
namespace {

std::size_t descriptors_to_hold() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return std::max<std::size_t>(16, limit.rlim_cur / 4);
}

}  // namespace

HeldFolders::HeldFolders(const GameDir& game_dir) : game_dir_(game_dir), max_held_(descriptors_to_hold()) {}

std::expected<std::shared_ptr<const UniqueFd>, int> HeldFolders::open(const RelativePath& below) {
  const std::string key = below.text();
  {
    std::lock_guard lock(mutex_);
    if (auto found = held_.find(key); found != held_.end()) return found->second;
  }
  auto walked = game_dir_.walk(below, true);
  if (!walked) return std::unexpected(walked.error());
  auto folder = std::make_shared<const UniqueFd>(std::move(*walked));
  std::lock_guard lock(mutex_);
  if (held_.size() >= max_held_) return folder;
  // Two files of one new folder may walk to it at once; the first one is kept.
  return held_.try_emplace(key, std::move(folder)).first->second;
}

}  // namespace qv
