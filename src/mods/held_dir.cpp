/*
 * Produces and lists HeldDir values: it holds the game root, duplicates a held descriptor, and
 * lists a held folder through a separate descriptor.
 */
#include "mods/held_dir.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>

namespace qv {
namespace {

struct CloseListing {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

}  // namespace

Result<HeldDir> hold_game_root(const GameDir& game) {
  auto fd = game.open_root();
  if (!fd) return fail(std::move(fd.error()));
  return HeldDir{game.path(), std::move(*fd)};
}

Result<HeldDir> duplicate_held(const HeldDir& dir) {
  // The duplicate is close-on-exec and shares the open file description, its offset included, with
  // the original.
  int fd = ::fcntl(dir.fd.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(io_error(errno));
  return HeldDir{dir.path, UniqueFd(fd)};
}

std::expected<std::vector<std::string>, DirReadError> read_dir_names(const HeldDir& dir) {
  // fdopendir takes over its descriptor, so it gets its own reading position.
  int fd = ::openat(dir.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(DirReadError{errno, false});
  std::unique_ptr<DIR, CloseListing> listing(::fdopendir(fd));
  if (!listing) {
    // fdopendir failed, so the descriptor has not been taken over and is still ours to close.
    int error = errno;
    ::close(fd);
    return std::unexpected(DirReadError{error, false});
  }
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on error; only errno, reset before each call, tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // An error partway through the listing drops the names gathered so far.
  if (errno != 0) return std::unexpected(DirReadError{errno, true});
  return names;
}

}  // namespace qv
