/*
 * Reads, validates, renders and replaces the game directory's installed-modpacks registry file.
 * Reading holds the game root by descriptor and refuses a folder, a link or an oversized file
 * before opening it, then decodes the records and validates them. Writing validates first, renders
 * each record through record_json, writes the text to a hidden temporary named with a fresh UUID
 * beside the registry, syncs it and renames it over the registry. remove_stale_registry_temps
 * finds leftovers through is_registry_temp_name, so the temporary name built in
 * write_installed_modpacks_text must keep matching that pattern.
 */
#include "mods/modpacks/modpack_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include "core/json.h"
#include "core/uuid_text.h"
#include "fs/dir_ops.h"
#include "fs/random_id.h"
#include "mods/bounded_read.h"
#include "mods/held_dir.h"
#include "mods/modpacks/registry_decode.h"
#include "mods/temp_names.h"

namespace qv {
namespace {

// Wraps a message as the error alternative, so each failure path returns in one expression.
std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// ".installed_modpacks.{uuid}.tmp", the temporary name of a registry write.
bool is_registry_temp_name(std::string_view name) {
  constexpr std::string_view prefix = ".installed_modpacks.";
  constexpr std::string_view suffix = ".tmp";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  // The part between prefix and suffix must be UUID text, so a dotfile that only shares the prefix
  // and suffix is never removed. For ".installed_modpacks.tmp" the count underflows, substr clamps
  // it, and the remainder "tmp" is no UUID.
  return is_uuid_text(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// An absent summary or loader is written as JSON null rather than left out, so every record
// carries every key; file_hashes becomes an object keyed by path.
Json record_json(const ModpackRecord& record) {
  Json object = Json::object();
  object["id"] = record.id;
  object["name"] = record.name;
  object["version"] = record.version;
  object["summary"] = record.summary ? Json(*record.summary) : Json(nullptr);
  object["enabled"] = record.enabled;
  object["files"] = record.files;
  object["file_hashes"] = Json::object();
  for (const auto& [path, digest] : record.file_hashes) object["file_hashes"][path] = digest;
  object["installed_at"] = record.installed_at;
  object["total_size"] = record.total_size;
  object["loader"] = record.loader ? Json(*record.loader) : Json(nullptr);
  return object;
}

}  // namespace

std::expected<std::vector<ModpackRecord>, std::string> read_installed_modpacks(const GameDir& game) {
  // The constant is a fixed valid name, so the parse is dereferenced without a check.
  const SafeName file_name = *SafeName::parse(kInstalledModpacksFile);
  auto root = hold_game_root(game);
  if (!root) return refuse("Failed to inspect installed modpacks: " + root.error().text);
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW reports a link at the registry name as a link, so it is refused below
  // instead of being read through.
  if (::fstatat(root->fd.get(), file_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing registry reads as an empty list, not as an error.
    if (errno == ENOENT) return std::vector<ModpackRecord>{};
    return refuse("Failed to inspect installed modpacks: " + os_error_text(errno));
  }
  if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) return refuse("Installed modpack manifest is not a regular file");
  // The size is checked before opening, so an oversized file is never read at all.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxInstalledModpacksBytes)
    return refuse("Installed modpack manifest is too large");

  auto file = open_file_for_reading(root->fd.get(), file_name);
  if (!file) return refuse("Failed to open installed modpacks: " + file.error().text);
  // Asks for one byte more than the limit, so a file that grew after fstatat is caught by the
  // check below: 4 MiB + 1 bytes read means too large.
  auto text = read_up_to(file->get(), static_cast<std::size_t>(info.st_size), kMaxInstalledModpacksBytes + 1);
  if (!text) return refuse("Failed to read installed modpacks: " + text.error().text);
  if (text->size() > kMaxInstalledModpacksBytes) return refuse("Installed modpack manifest is too large");

  auto records = decode_installed_modpacks(*text);
  if (!records) return refuse("Installed modpack manifest is invalid: " + records.error());
  // Decoding checks only the shape; the limits are checked separately, and their message is
  // returned without a prefix.
  if (auto valid = validate_installed_modpacks(*records); !valid) return std::unexpected(valid.error());
  return records;
}

std::expected<std::string, std::string> installed_modpacks_text(std::span<const ModpackRecord> records) {
  // Validating before rendering means no text is produced for records that read_installed_modpacks
  // would refuse.
  if (auto valid = validate_installed_modpacks(records); !valid) return std::unexpected(valid.error());
  Json document = Json::array();
  for (const auto& record : records) document.push_back(record_json(record));
  // Two-space indent; non-ASCII text stays UTF-8, and invalid UTF-8 in a string is replaced
  // instead of throwing.
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<void, std::string> write_installed_modpacks(const GameDir& game, std::span<const ModpackRecord> records) {
  auto text = installed_modpacks_text(records);
  if (!text) return std::unexpected(std::move(text.error()));
  return write_installed_modpacks_text(game, *text);
}

std::expected<void, std::string> write_installed_modpacks_text(const GameDir& game, std::string_view text) {
  struct stat info {};
  // lstat refuses a game directory that is itself a symlink before the root is held.
  if (::lstat(game.path().c_str(), &info) != 0) return refuse("Failed to inspect game directory: " + os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return refuse("Game directory is not a regular directory");
  auto root = hold_game_root(game);
  if (!root) return refuse("Failed to inspect game directory: " + root.error().text);
  const SafeName file_name = *SafeName::parse(kInstalledModpacksFile);
  auto kind = entry_kind_at(root->fd.get(), file_name.c_str());
  if (!kind) return refuse("Failed to inspect installed modpacks: " + kind.error().text);
  // A folder at the registry name would make the rename fail, and a link would be replaced rather
  // than its target, so both are refused before any temporary is created.
  if (*kind == EntryKind::Directory || *kind == EntryKind::Symlink)
    return refuse("Refusing to replace a non-regular modpack manifest");
  // The read limit is also enforced on write, so a registry the reader would refuse is never
  // produced.
  if (text.size() > kMaxInstalledModpacksBytes) return refuse("Installed modpack manifest is too large");

  const SafeName temp_name = *SafeName::parse(fmt::format(".installed_modpacks.{}.tmp", random_uuid()));
  // Used for every failure after the temporary exists, so none is left behind; when creation
  // itself fails there is nothing to remove.
  auto stage_failure = [&](const std::string& reason) {
    ::unlinkat(root->fd.get(), temp_name.c_str(), 0);
    return refuse("Failed to stage installed modpacks: " + reason);
  };
  auto temp = create_file_exclusive(root->fd.get(), temp_name);
  if (!temp) return refuse("Failed to stage installed modpacks: " + temp.error().text);
  if (auto written = write_all(temp->get(), text); !written) return stage_failure(written.error().text);
  // close is checked because a deferred write error can surface there; release hands the
  // descriptor over, so it is not closed a second time.
  if (::fsync(temp->get()) != 0 || ::close(temp->release()) != 0) return stage_failure(os_error_text(errno));

  // One rename replaces the old registry, which therefore never goes missing,
  // not even when the process dies half-way.
  if (::renameat(root->fd.get(), temp_name.c_str(), root->fd.get(), file_name.c_str()) != 0) {
    // errno is saved first because unlinkat may overwrite it.
    int error = errno;
    ::unlinkat(root->fd.get(), temp_name.c_str(), 0);
    return refuse("Failed to save installed modpacks: " + os_error_text(error));
  }
  // Makes the rename itself durable; the new text is already on the disk.
  ::fsync(root->fd.get());
  return {};
}

// Only regular files matching the temporary pattern are removed; a folder or link with such a name
// stays.
void remove_stale_registry_temps(const HeldDir& game_root) {
  for (const auto& name : directory_entry_names(game_root.fd.get()))
    if (is_registry_temp_name(name) && entry_kind_at(game_root.fd.get(), name.c_str()) == EntryKind::Regular)
      ::unlinkat(game_root.fd.get(), name.c_str(), 0);
}

}  // namespace qv
