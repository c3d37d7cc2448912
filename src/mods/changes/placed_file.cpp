/*
 * Checks that a file still holds the bytes recorded when it was placed, and later compares
 * identities to tell whether anyone has written it since.
 */
#include "mods/changes/placed_file.h"

#include "fs/dir_ops.h"
#include "mods/file_hash.h"

namespace qv {

std::optional<EntryIdentity> prove_placed_file(const HeldEntry& entry, const PlacedBytes& placed) {
  if (!entry.dir.fd) return std::nullopt;
  auto file = open_file_for_reading(entry.dir.fd.get(), entry.name);
  if (!file) return std::nullopt;
  const auto before = open_file_identity(file->get());
  // The size is checked before hashing, so a file of another length is rejected without reading
  // it.
  if (!before || before->size != placed.size) return std::nullopt;
  auto digest = sha512_open_file_hex(file->get());
  if (!digest || !same_digest(*digest, placed.sha512)) return std::nullopt;
  // The identity is read again after hashing, so a write made while the hash ran makes the proof
  // fail.
  if (open_file_identity(file->get()) != before) return std::nullopt;
  return before;
}

bool is_proven_file(const EntryIdentity& now, const EntryIdentity& proven) {
  return now.device == proven.device && now.inode == proven.inode && now.size == proven.size &&
         now.modified_ns == proven.modified_ns;
}

}  // namespace qv
