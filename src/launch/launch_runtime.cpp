#include "launch/launch_runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fmt/format.h>
#include <span>

#include "fs/dir_ops.h"
#include "fs/process_mark_file.h"
#include "fs/random_id.h"
#include "fs/remove_tree.h"
#include "fs/safe_path.h"

namespace qv {
namespace {

const SafeName& owner_file_name() {
  static const SafeName name = *SafeName::parse("owner");
  return name;
}

Result<HeldFolder> open_children(const HeldFolder& base, std::span<const std::string_view> names) {
  auto fd = ensure_child_dirs_at(base.fd.get(), base.path, names, true);
  if (!fd) return fail(std::move(fd.error()));
  std::string path = base.path;
  for (std::string_view name : names) path += fmt::format("/{}", name);
  return HeldFolder{std::move(*fd), std::move(path)};
}

// Removes the launch folders whose owner is gone: a game that ended after its
// launcher, or a launcher that ended before its game started. A folder without
// a readable mark is kept, since nothing tells whether its game still runs.
void remove_gone_launch_folders(const HeldFolder& runtime) {
  // Without its own process entry this launcher could not tell a running
  // owner from a gone one.
  if (!process_mark_of(::getpid())) return;
  for (const std::string& name : directory_entry_names(runtime.fd.get())) {
    UniqueFd folder(::openat(runtime.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) continue;
    const auto owner = read_process_mark_file(folder.get(), owner_file_name());
    if (owner && !process_mark_is_running(*owner)) (void)remove_tree_at(runtime.fd.get(), name.c_str());
  }
}

}  // namespace

void remove_launch_folder(const LaunchFolderPlace& place) {
  if (place.runtime) (void)remove_tree_at(place.runtime.get(), place.launch_id.c_str());
}

Result<LaunchRuntime> LaunchRuntime::create(const GameDir& game_dir) {
  auto root = game_dir.open_root();
  if (!root) return fail(std::move(root.error()));
  const HeldFolder game{std::move(*root), game_dir_text(game_dir)};
  constexpr std::array<std::string_view, 2> runtime_names{".quorvane", "runtime"};
  auto runtime = open_children(game, runtime_names);
  if (!runtime) return fail(std::move(runtime.error()));
  remove_gone_launch_folders(*runtime);

  const std::string launch_id = random_hex_id();
  const std::array<std::string_view, 1> launch_names{launch_id};
  auto folder = open_children(*runtime, launch_names);
  if (!folder) return fail(std::move(folder.error()));
  LaunchRuntime created(LaunchFolderPlace{std::move(runtime->fd), launch_id}, std::move(*folder), HeldFolder{});
  // The launcher owns the folder until its game runs.
  if (auto marked = write_process_mark_file(created.folder_.fd.get(), owner_file_name(), this_process_mark());
      !marked)
    return fail(std::move(marked.error()));
  constexpr std::array<std::string_view, 1> natives_names{"natives"};
  auto natives = open_children(created.folder_, natives_names);
  if (!natives) return fail(std::move(natives.error()));
  constexpr std::array<std::string_view, 1> temp_names{"temp"};
  if (auto temp = open_children(created.folder_, temp_names); !temp) return fail(std::move(temp.error()));
  created.natives_ = std::move(*natives);
  return created;
}

LaunchRuntime::~LaunchRuntime() { remove_launch_folder(place_); }

LaunchFolderPlace LaunchRuntime::hand_over(const std::optional<ProcessMark>& game) {
  const bool marked = game && write_process_mark_file(folder_.fd.get(), owner_file_name(), *game).has_value();
  if (!marked) ::unlinkat(folder_.fd.get(), owner_file_name().c_str(), 0);
  return std::move(place_);
}

}  // namespace qv
