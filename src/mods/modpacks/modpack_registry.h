#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fs/game_dir.h"
#include "mods/held_dir.h"

namespace qv {

// One installed modpack and the files it placed, as stored in
// installed_modpacks.json; members in the order they are written.
struct ModpackRecord {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> summary;
  bool enabled = true;
  // Paths relative to the game directory with '/' separators, in install order.
  std::vector<std::string> files;
  // Path (as in files) to the SHA-512 hex of the file as installed.
  std::map<std::string, std::string> file_hashes;
  std::uint64_t installed_at = 0;
  std::uint64_t total_size = 0;
  // "fabric", "forge", "quilt" or "neoforge".
  std::optional<std::string> loader;

  friend bool operator==(const ModpackRecord&, const ModpackRecord&) = default;
};

inline constexpr std::string_view kInstalledModpacksFile = "installed_modpacks.json";
// The most bytes the file may hold.
inline constexpr std::size_t kMaxInstalledModpacksBytes = 4 * 1024 * 1024;

// The registry of the game directory, in file order; empty when the file does
// not exist. The file must be a plain file of at most 4 MiB holding a JSON
// array of valid records.
std::expected<std::vector<ModpackRecord>, std::string> read_installed_modpacks(const GameDir& game);

// Replaces the registry with exactly `records`, pretty-printed in the record's
// key order. The new text is written to a hidden sibling, synced and renamed
// over the file, so a reader sees the old registry or the new one, never none.
std::expected<void, std::string> write_installed_modpacks(const GameDir& game, std::span<const ModpackRecord> records);

// The two halves of write_installed_modpacks, for a caller that must know the
// text before it is written: the validated records as the file's text, and
// that text written.
std::expected<std::string, std::string> installed_modpacks_text(std::span<const ModpackRecord> records);
std::expected<void, std::string> write_installed_modpacks_text(const GameDir& game, std::string_view text);

// Removes the temporary files that registry writes of killed launchers left
// in the game directory. Only for a holder of the content lock, under which no
// other write is under way; failures are ignored.
void remove_stale_registry_temps(const HeldDir& game_root);

// The first fault of the list against the registry's limits, if any.
std::expected<void, std::string> validate_installed_modpacks(std::span<const ModpackRecord> records);

}  // namespace qv
