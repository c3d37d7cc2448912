#pragma once

#include <optional>
#include <string>

#include "core/app_error.h"
#include "fs/game_dir.h"
#include "fs/unique_fd.h"
#include "launch/launch_folder.h"
#include "platform/process_mark.h"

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
// `natives` and `temp` folders, the launch id a fresh random one. Each such
// folder holds a mark of the process it belongs to: the launcher while it
// prepares the game, then the game. A game outlives its launcher, so the
// folder of a game that ends after its launcher is left behind; the next
// launch in the game directory removes every folder whose owner is gone.
// Until it is handed over, dropping the runtime removes the folder again, so
// a launch that fails leaves nothing behind.
class LaunchRuntime {
 public:
  // Folder faults answer the folder rule's Storage texts with the path, such as
  // "Directory is not a regular directory: {}".
  static Result<LaunchRuntime> create(const GameDir& game_dir);

  LaunchRuntime(LaunchRuntime&&) noexcept = default;
  LaunchRuntime& operator=(LaunchRuntime&&) = delete;
  LaunchRuntime(const LaunchRuntime&) = delete;
  LaunchRuntime& operator=(const LaunchRuntime&) = delete;
  ~LaunchRuntime();

  const HeldFolder& folder() const { return folder_; }
  const HeldFolder& natives() const { return natives_; }

  // Marks the folder as the started game's and gives its place to whoever
  // removes it once the game has ended. Without the game's mark the folder
  // is left unmarked: a later launch then keeps it rather than take it from a
  // game that may still run.
  LaunchFolderPlace hand_over(const std::optional<ProcessMark>& game);

 private:
  LaunchRuntime(LaunchFolderPlace place, HeldFolder folder, HeldFolder natives)
      : place_(std::move(place)), folder_(std::move(folder)), natives_(std::move(natives)) {}

  LaunchFolderPlace place_;
  HeldFolder folder_;
  HeldFolder natives_;
};

}  // namespace qv
