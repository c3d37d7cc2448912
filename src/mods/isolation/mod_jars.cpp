/*
 * Lists the regular jar files of a folder and uses that list to copy jars between folders onto
 * free names only, and later to delete only the copies whose bytes still match. list_jar_files
 * filters names by suffix and then by entry kind, and jar_files turns its error into a message.
 * copy_mod_dir_jars gives each listed name to add_mod_verified and returns the digests of the
 * copies it made. remove_mod_dir_jars takes such digests and deletes a file only when its current
 * SHA-512 equals the recorded one.
 */
#include "mods/isolation/mod_jars.h"

#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <vector>

#include "fs/dir_ops.h"
#include "fs/safe_path.h"
#include "mods/file_hash.h"
#include "mods/isolation/verified_copy.h"

namespace qv {

bool is_enabled_jar_name(std::string_view name) { return name.ends_with(".jar"); }

bool is_disabled_jar_name(std::string_view name) { return name.ends_with(".jar.disabled"); }

std::expected<std::vector<SafeName>, JarListError> list_jar_files(const HeldDir& folder, bool with_disabled) {
  auto names = read_dir_names(folder);
  if (!names) return std::unexpected(JarListError{os_error_text(names.error().code), names.error().entry_failed});
  std::vector<SafeName> jars;
  for (const auto& name : *names) {
    // "x.jar.disabled" does not end in ".jar", so without with_disabled the disabled form is
    // skipped here.
    if (!is_enabled_jar_name(name) && !(with_disabled && is_disabled_jar_name(name))) continue;
    auto kind = entry_kind_at(folder.fd.get(), name.c_str());
    // A failure to inspect one entry fails the whole listing, and entry_failed marks it as an
    // entry failure rather than a folder failure.
    if (!kind) return std::unexpected(JarListError{kind.error().text, true});
    // A name that disappeared after the listing (Missing), as well as folders and links, is
    // skipped without error.
    if (*kind != EntryKind::Regular) continue;
    // A name the folder lists is one plain name; a ':' in it makes no jar of ours.
    if (auto safe = SafeName::parse(name)) jars.push_back(std::move(*safe));
  }
  return jars;
}

namespace {

// The jar files of a folder, or the folder operations' texts for a failure.
std::expected<std::vector<SafeName>, std::string> jar_files(const HeldDir& folder, bool with_disabled) {
  auto jars = list_jar_files(folder, with_disabled);
  if (jars) return std::move(*jars);
  // entry_failed picks the message: an entry failure names no path, while a listing failure names
  // the folder.
  if (jars.error().entry_failed)
    return std::unexpected(fmt::format("Failed to read mod directory entry: {}", jars.error().io_text));
  return std::unexpected(fmt::format("Failed to read {}: {}", folder.path.string(), jars.error().io_text));
}

}  // namespace

std::expected<JarDigests, std::string> copy_mod_dir_jars(const HeldDir& source, const HeldDir& target,
                                                         bool with_disabled) {
  auto jars = jar_files(source, with_disabled);
  if (!jars) return std::unexpected(jars.error());
  JarDigests copied;
  for (const auto& name : *jars) {
    auto added = add_mod_verified(source, name, target, name);
    if (!added) return std::unexpected(added.error());
    // An empty optional means the target name was already taken; it is not recorded, so
    // remove_mod_dir_jars will never delete that file.
    if (*added) copied.emplace(name.text(), std::move(**added));
  }
  return copied;
}

std::expected<void, std::string> remove_mod_dir_jars(const HeldDir& folder, const JarDigests& copies) {
  // Both forms are always listed here, because a recorded copy may have been renamed to its other
  // state by the player.
  auto jars = jar_files(folder, true);
  if (!jars) return std::unexpected(jars.error());
  for (const auto& name : *jars) {
    const auto copy = copies.find(name.text());
    if (copy == copies.end()) continue;
    auto digest = sha512_file_hex(folder, name);
    if (!digest) return std::unexpected(digest.error());
    // Different bytes mean the file was changed or replaced after the copy, so it is kept, and
    // this is not an error.
    if (*digest != copy->second) continue;
    // The first unlink failure ends the loop; jars removed before it stay removed.
    if (::unlinkat(folder.fd.get(), name.c_str(), 0) != 0)
      return std::unexpected(fmt::format("Failed to remove {}: {}", name.text(), os_error_text(errno)));
  }
  return {};
}

}  // namespace qv
