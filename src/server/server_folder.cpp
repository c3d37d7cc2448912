#include "server/server_folder.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "fs/dir_ops.h"
#include "fs/temp_sibling.h"
#include "mods/server_id.h"

namespace qv {
namespace {

constexpr std::string_view kAlreadyInstalled =
    "Server already installed. Remove or back up server.jar before replacing it.";

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<ServerFolder, std::string> server_dir(std::string_view game_dir, std::string_view server_id,
                                                    bool create) {
  if (auto id = parse_server_id(server_id); !id) return std::unexpected(id.error());
  auto game = resolve_game_dir(game_dir, create);
  if (!game) return std::unexpected(game.error().display());
  const std::array<std::string_view, 2> names{"servers", server_id};
  auto path = ensure_child_dirs(game->path(), names, create);
  if (!path) return std::unexpected(path.error().display());
  // The checked folder is opened by the one no-follow walk, so a link put in
  // its place after the check is refused rather than used.
  auto below = RelativePath::parse("servers/" + std::string(server_id));
  auto fd = game->open_dir(*below, false);
  if (!fd) return std::unexpected(fd.error().text);
  return ServerFolder{std::move(*game), std::move(*path), std::move(*fd)};
}

const SafeName& server_jar_name() {
  static const SafeName name = *SafeName::parse("server.jar");
  return name;
}

const SafeName& eula_file_name() {
  static const SafeName name = *SafeName::parse("eula.txt");
  return name;
}

std::expected<bool, std::string> inspect_server_file(int folder_fd, const SafeName& name) {
  auto kind = entry_kind_at(folder_fd, name.c_str());
  if (!kind) return std::unexpected(kind.error().text);
  switch (*kind) {
    case EntryKind::Missing: return false;
    case EntryKind::Regular: return true;
    default: return failure("Unsafe server file");
  }
}

std::expected<void, std::string> install_server_jar(int folder_fd, std::string_view bytes) {
  auto present = inspect_server_file(folder_fd, server_jar_name());
  if (!present) return std::unexpected(present.error());
  if (*present) return failure(kAlreadyInstalled);

  // Up to 160 MiB each: those of killed installs go before another is written.
  remove_stale_temp_siblings(folder_fd, server_jar_name());
  auto temp_name = temp_sibling_name(server_jar_name());
  if (!temp_name) return std::unexpected(temp_name.error().text);
  const SafeName& temp = *temp_name;
  auto file = create_file_exclusive(folder_fd, temp);
  if (!file) return std::unexpected(file.error().text);
  auto written = [&]() -> std::expected<void, std::string> {
    if (auto done = write_all(file->get(), bytes); !done) return std::unexpected(done.error().text);
    if (::fsync(file->get()) != 0 || ::close(file->release()) != 0) return std::unexpected(io_error(errno).text);
    if (auto moved = rename_noreplace(folder_fd, temp, folder_fd, server_jar_name()); !moved) {
      // Another install put its JAR in place while this one was written.
      if (moved.error().text == io_error(EEXIST).text) return failure(kAlreadyInstalled);
      return std::unexpected(moved.error().text);
    }
    return {};
  }();
  if (!written) {
    ::unlinkat(folder_fd, temp.c_str(), 0);
    return written;
  }
  // The new name itself is made durable; the data already is.
  ::fsync(folder_fd);
  return {};
}

}  // namespace qv
