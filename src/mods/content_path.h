#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fs/safe_path.h"
#include "mods/held_dir.h"

namespace qv {

// A relative path of plain names in which both '/' and '\' separate parts: not
// empty, no root or drive, no ".." part, no "." first part, no ':' and no
// control character anywhere. Doubled separators and later "." parts are
// skipped.
bool is_safe_content_path(std::string_view text);

// The same check, giving the path's plain parts.
std::optional<RelativePath> parse_content_path(std::string_view text);

// An entry's place below a held folder: the folder that holds it and its name.
struct HeldEntry {
  // Holds no descriptor when a folder on the way is missing or is not a
  // folder; the entry then cannot exist.
  HeldDir dir;
  SafeName name;
  // The full path, for messages.
  std::filesystem::path path;
};

enum class MissingFolders { Leave, Create };

// The entry at `relative` below `base`, checked part by part without following
// anything: "Unsafe relative path: {}" for a bad text, "Refusing to follow a
// symbolic link: {}" (the path so far) for a link anywhere on the way, the
// last part included. A missing entry does not stop the check. With Create,
// missing folders on the way are made afterwards; a failure there is the
// operating system's error text alone.
std::expected<HeldEntry, std::string> refuse_symlink_path(const HeldDir& base, std::string_view relative,
                                                          MissingFolders folders = MissingFolders::Leave);

}  // namespace qv
