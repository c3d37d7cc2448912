#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fs/unique_fd.h"

namespace qv {

// A folder reached without following links and held open: every file routine
// below acts on the descriptor, so a folder swapped for a link afterwards is
// never written through. The path only names files in messages.
struct HeldFolder {
  std::filesystem::path path;
  UniqueFd fd;

  std::filesystem::path file(std::string_view name) const { return path / name; }
};

// The routines take one plain name inside the folder (no separator, not "."
// or ".."), which the callers' checked types guarantee. They fail with one
// plain text naming the file's path.

// The file's bytes, nothing when there is no such entry, or "{} is not a
// regular file" (a folder, link, FIFO, socket or device) / "{} is too large"
// (checked on the size before reading and again on the bytes read, so an
// oversized file is never read whole).
std::expected<std::optional<std::string>, std::string> read_file_limited(const HeldFolder& folder,
                                                                         std::string_view name, std::uint64_t limit);
// The same for a file the user picked by its absolute path.
std::expected<std::optional<std::string>, std::string> read_file_limited(const std::filesystem::path& path,
                                                                         std::uint64_t limit);

// Writes a hidden sibling ".{name}.{pid}.{id}.tmp" (temp_sibling.h), syncs it
// and renames it over the target, so readers see the old or the new content
// and the target is never missing. A target that is not a regular file is
// refused.
std::expected<void, std::string> write_file_atomically(const HeldFolder& folder, std::string_view name,
                                                       std::string_view bytes);

// A fresh name for a hidden sibling of the target that carries this process's
// id, once the siblings that killed processes left of the same target are
// removed; the error is the system's text.
std::expected<std::string, std::string> new_sibling_name(const HeldFolder& folder, std::string_view name);

// Creates such a sibling exclusively with `bytes`, synced and closed, and
// answers its name; on failure it is gone again and the text is "Failed to
// prepare {}: {}" naming the target.
std::expected<std::string, std::string> write_temporary_sibling(const HeldFolder& folder, std::string_view name,
                                                                std::string_view bytes);

// Removes a regular file; a missing one counts as removed.
std::expected<void, std::string> remove_regular_file(const HeldFolder& folder, std::string_view name);

// Whether an entry of that name exists, links included; the error is the
// system's text.
std::expected<bool, std::string> entry_exists(const HeldFolder& folder, std::string_view name);

}  // namespace qv
