/*
 * Decides whether a modpack destination holds a file to keep: it reads the entry's kind through
 * the held parent folder, refuses a non-regular entry, and compares a regular file's SHA-512 with
 * the digest the previous record stored for that path.
 */
#include "mods/modpacks/modpack_destination.h"

#include "fs/dir_ops.h"
#include "mods/file_hash.h"

namespace qv {

std::expected<bool, std::string> check_modpack_destination(const ModpackRecord* previous, std::string_view relative,
                                                           const HeldEntry& destination) {
  if (!destination.dir.fd) return false;
  auto kind = entry_kind_at(destination.dir.fd.get(), destination.name.c_str());
  if (!kind || *kind == EntryKind::Missing) return false;
  if (*kind != EntryKind::Regular)
    return std::unexpected("Modpack path conflicts with an existing directory: " + std::string(relative));
  // A regular file no earlier install recorded belongs to someone else, so it stays.
  if (!previous) return true;
  auto recorded = previous->file_hashes.find(std::string(relative));
  if (recorded == previous->file_hashes.end()) return true;
  auto digest = sha512_file_hex(destination.dir, destination.name);
  if (!digest) return std::unexpected(digest.error());
  return !same_digest(*digest, recorded->second);
}

}  // namespace qv
