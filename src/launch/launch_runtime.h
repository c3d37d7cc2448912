#pragma once

#include <string>

#include "core/app_error.h"
#include "fs/game_dir.h"
#include "fs/unique_fd.h"
#include "launch/launch_folder.h"

namespace qv {

// Where one launch's runtime folder lies: the shared runtime folder, held
// open, and the launch id naming the folder in it.
struct LaunchFolderPlace {
  UniqueFd runtime;
  std::string launch_id;
};

// Removes the launch's folder with everything in it; links inside are removed,
// not followed. Failures are ignored: nothing is left to tell.
void remove_launch_folder(const LaunchFolderPlace& place);

// The per-launch runtime folder ".quorvane/runtime/<launch id>" with its
// `natives` and `temp` folders, the launch id a fresh random one. Until it is
// handed over, dropping it removes the folder again, so a launch that fails
// leaves nothing behind.
class LaunchRuntime {
 public:
  static Result<LaunchRuntime> create(const GameDir& game_dir);

  LaunchRuntime(LaunchRuntime&&) noexcept = default;
  LaunchRuntime& operator=(LaunchRuntime&&) = delete;
  LaunchRuntime(const LaunchRuntime&) = delete;
  LaunchRuntime& operator=(const LaunchRuntime&) = delete;
  ~LaunchRuntime();

  const HeldFolder& folder() const { return folder_; }
  const HeldFolder& natives() const { return natives_; }

  // The folder's place for whoever removes it once the game has ended.
  LaunchFolderPlace hand_over();

 private:
  LaunchRuntime(LaunchFolderPlace place, HeldFolder folder, HeldFolder natives)
      : place_(std::move(place)), folder_(std::move(folder)), natives_(std::move(natives)) {}

  LaunchFolderPlace place_;
  HeldFolder folder_;
  HeldFolder natives_;
};

}  // namespace qv
