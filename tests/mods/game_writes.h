#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace qv::testing {

// The ways the game writes a file anew while no launcher watches.
enum class GameWrite {
  // Truncated and written: the same file.
  InPlace,
  // Removed, then made again: the file system often hands out the freed inode number again.
  RemovedAndWrittenAgain,
  // Bytes of the same length written over it, its times set back as they were.
  SameLengthTimeKept,
};

inline std::string_view game_write_name(GameWrite how) {
  switch (how) {
    case GameWrite::InPlace: return "in place";
    case GameWrite::RemovedAndWrittenAgain: return "removed and written again";
    case GameWrite::SameLengthTimeKept: return "same length, time kept";
  }
  return "";
}

// Writes the file at `path` anew as the game would; the bytes it then holds.
inline std::string write_as_game(const std::filesystem::path& path, GameWrite how) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream old;
  old << in.rdbuf();
  std::string bytes = "written by the game to " + path.filename().string();
  if (how == GameWrite::RemovedAndWrittenAgain) std::filesystem::remove(path);
  if (how != GameWrite::SameLengthTimeKept) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return bytes;
  }
  struct stat before {};
  ::stat(path.c_str(), &before);
  bytes = old.str();
  for (char& c : bytes) c = c == '#' ? '*' : '#';
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  (void)::pwrite(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  return bytes;
}

}  // namespace qv::testing
