#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "fs/game_dir.h"
#include "fs/safe_path.h"
#include "fs/unique_fd.h"

namespace qv {

// The folder of one server, servers/<identifier> below the game directory,
// held open so that every file operation in it acts on this very folder.
struct ServerFolder {
  GameDir game_dir;
  std::filesystem::path path;
  UniqueFd fd;
};

// parse_server_id, then the game directory and the two plain folders
// "servers" and the identifier, created when missing with `create`. Refusals
// are the identifier's text or the folder rules' display texts.
std::expected<ServerFolder, std::string> server_dir(std::string_view game_dir, std::string_view server_id,
                                                    bool create);

// The installed server JAR and the EULA file of a server folder.
const SafeName& server_jar_name();
const SafeName& eula_file_name();

// Whether a plain file stands at `name` in the folder, read without following
// a link: false when nothing is there, "Unsafe server file" for a folder, a
// link or any other kind of entry.
std::expected<bool, std::string> inspect_server_file(int folder_fd, const SafeName& name);

// Puts `bytes` in place as server.jar through an exclusive, synced temporary
// file named with this process's id (see temp_sibling.h); an existing
// server.jar is never replaced, also one that appeared while the bytes were
// written. Temporary files that killed installs left are removed first.
std::expected<void, std::string> install_server_jar(int folder_fd, std::string_view bytes);

}  // namespace qv
