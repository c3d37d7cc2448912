#pragma once

#include <cstdint>
#include <optional>

#include "core/app_error.h"
#include "fs/dir_ops.h"

namespace qv {

// What a folder entry is, as its folder lists it: read without following a link.
struct EntryInfo {
  EntryKind kind = EntryKind::Missing;
  std::uint64_t size = 0;
  // Seconds since 1970-01-01 UTC of the last write; 0 for earlier times.
  std::uint64_t modified = 0;
};

// The entry `name` of `dir_fd`; nothing when it cannot be inspected (gone included).
std::optional<EntryInfo> inspect_entry(int dir_fd, const char* name);

// What tells one state of an entry from another: a file replaced, written or
// renamed since shows a different identity.
struct EntryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  friend bool operator==(const EntryIdentity&, const EntryIdentity&) = default;
};

// The identity of the entry `name` of `dir_fd`, not followed; nothing when it
// cannot be inspected (gone included).
std::optional<EntryIdentity> entry_identity(int dir_fd, const char* name);

// The identity of the open file `fd`; nothing when it cannot be inspected.
std::optional<EntryIdentity> open_file_identity(int fd);

// The inode of the entry `name` of `dir_fd`, not followed: what a rename
// keeps, so a file moved can be known again. Nothing when it cannot be inspected.
std::optional<std::uint64_t> entry_inode(int dir_fd, const char* name);

// The kind of what `name` leads to, a final link followed: a link to nothing
// is Missing. Only the last part is followed, so the answer stays inside the folder.
Result<EntryKind> followed_entry_kind(int dir_fd, const char* name);

}  // namespace qv
