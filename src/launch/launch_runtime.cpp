#include "launch/launch_runtime.h"

#include <fmt/format.h>

#include "fs/dir_ops.h"
#include "fs/random_id.h"
#include "fs/remove_tree.h"
#include "fs/safe_path.h"

namespace qv {
namespace {

Result<HeldFolder> open_child(const HeldFolder& parent, std::string_view name) {
  auto below = RelativePath::parse(name);
  if (!below) return fail(AppError::storage("Child directory component is invalid"));
  auto fd = open_subdirectory(parent.fd.get(), *below, true);
  if (!fd) return fail(std::move(fd.error()));
  return HeldFolder{std::move(*fd), fmt::format("{}/{}", parent.path, name)};
}

}  // namespace

void remove_launch_folder(const LaunchFolderPlace& place) {
  if (place.runtime) (void)remove_tree_at(place.runtime.get(), place.launch_id.c_str());
}

Result<LaunchRuntime> LaunchRuntime::create(const GameDir& game_dir) {
  auto runtime_path = RelativePath::parse(".quorvane/runtime");
  auto runtime_fd = game_dir.open_dir(*runtime_path, true);
  if (!runtime_fd) return fail(std::move(runtime_fd.error()));
  HeldFolder runtime{std::move(*runtime_fd), game_dir_text(game_dir) + "/.quorvane/runtime"};

  const std::string launch_id = random_hex_id();
  auto folder = open_child(runtime, launch_id);
  if (!folder) return fail(std::move(folder.error()));
  LaunchRuntime created(LaunchFolderPlace{std::move(runtime.fd), launch_id}, std::move(*folder), HeldFolder{});
  auto natives = open_child(created.folder_, "natives");
  if (!natives) return fail(std::move(natives.error()));
  if (auto temp = open_child(created.folder_, "temp"); !temp) return fail(std::move(temp.error()));
  created.natives_ = std::move(*natives);
  return created;
}

LaunchRuntime::~LaunchRuntime() { remove_launch_folder(place_); }

LaunchFolderPlace LaunchRuntime::hand_over() { return std::move(place_); }

}  // namespace qv
