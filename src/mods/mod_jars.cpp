/*
 * Lists a mod folder's jar files and copies or deletes them. jar_files reads the held folder's
 * names once, keeps those with a jar form, checks each is a regular file through the folder's
 * descriptor and parses it into a SafeName. copy_mod_dir_jars and remove_mod_dir_jars then act on
 * that list in listing order and stop at the first failure.
 */
#include "mods/mod_jars.h"

#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <vector>

#include "fs/dir_ops.h"
#include "fs/safe_path.h"
#include "mods/verified_copy.h"

namespace qv {
namespace {

enum class JarForms { EnabledOnly, Both };

// The regular files of the folder whose names have a jar form, in listing order.
std::expected<std::vector<SafeName>, std::string> jar_files(const HeldDir& folder, JarForms forms) {
  auto names = read_dir_names(folder);
  if (!names) {
    // entry_failed separates a failure on one entry, reported without a path, from a failure on
    // the folder itself, whose text names the folder's path.
    if (names.error().entry_failed)
      return std::unexpected(fmt::format("Failed to read mod directory entry: {}", os_error_text(names.error().code)));
    return std::unexpected(fmt::format("Failed to read {}: {}", folder.path.string(), os_error_text(names.error().code)));
  }
  std::vector<SafeName> jars;
  for (const auto& name : *names) {
    // "a.jar.disabled" does not end in ".jar", so with EnabledOnly it is skipped; "a.jar" passes
    // in either form.
    if (!is_enabled_jar_name(name) && !(forms == JarForms::Both && is_disabled_jar_name(name))) continue;
    // The kind is read relative to the held descriptor, so a folder or link of a jar name is
    // skipped rather than copied or unlinked; an error reading any kind ends the whole listing.
    auto kind = entry_kind_at(folder.fd.get(), name.c_str());
    if (!kind) return std::unexpected(fmt::format("Failed to read mod directory entry: {}", kind.error().text));
    if (*kind != EntryKind::Regular) continue;
    // A name the folder lists is one plain name; a ':' in it makes no jar of ours.
    if (auto safe = SafeName::parse(name)) jars.push_back(std::move(*safe));
  }
  return jars;
}

}  // namespace

bool is_enabled_jar_name(std::string_view name) { return name.ends_with(".jar"); }

bool is_disabled_jar_name(std::string_view name) { return name.ends_with(".jar.disabled"); }

std::expected<void, std::string> copy_mod_dir_jars(const HeldDir& source, const HeldDir& target, bool with_disabled) {
  auto jars = jar_files(source, with_disabled ? JarForms::Both : JarForms::EnabledOnly);
  if (!jars) return std::unexpected(jars.error());
  for (const auto& name : *jars)
    if (auto copied = copy_mod_verified(source, name, target, name); !copied) return copied;
  return {};
}

std::expected<void, std::string> remove_mod_dir_jars(const HeldDir& folder) {
  auto jars = jar_files(folder, JarForms::Both);
  if (!jars) return std::unexpected(jars.error());
  for (const auto& name : *jars)
    if (::unlinkat(folder.fd.get(), name.c_str(), 0) != 0)
      return std::unexpected(fmt::format("Failed to remove {}: {}", name.text(), os_error_text(errno)));
  return {};
}

}  // namespace qv
