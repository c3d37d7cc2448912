#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fs/safe_path.h"

#include "mods/held_dir.h"

namespace qv {

// Names of enabled (".jar") and disabled (".jar.disabled") mod files, compared
// exactly.
bool is_enabled_jar_name(std::string_view name);
bool is_disabled_jar_name(std::string_view name);

// Why a folder's jar files could not be listed: the I/O error's text, and
// whether reading one entry (rather than opening the folder) failed.
struct JarListError {
  std::string io_text;
  bool entry_failed = false;
};

// The regular jar files of `folder` in listing order: enabled ones only, or
// both forms with `with_disabled`. Folders and links are never jar files.
std::expected<std::vector<SafeName>, JarListError> list_jar_files(const HeldDir& folder, bool with_disabled);

// Jar file names, each mapped to the SHA-512 of a copy's bytes.
using JarDigests = std::map<std::string, std::string>;

// Copies every regular jar file of `source` into `target` with
// add_mod_verified, onto free names only: an entry that `target` already has
// under a name stays as it is. Enabled ones only, or both forms with
// `with_disabled`. Gives the copies made. The first failure ends the copy;
// files copied before it stay.
std::expected<JarDigests, std::string> copy_mod_dir_jars(const HeldDir& source, const HeldDir& target,
                                                         bool with_disabled);

// Deletes each regular jar file (both forms) of `folder` that holds the bytes
// of the copy `copies` lists under its name. Every other file, and all folders
// and links, stay: a file of that name with other bytes is someone else's.
std::expected<void, std::string> remove_mod_dir_jars(const HeldDir& folder, const JarDigests& copies);

}  // namespace qv
