#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_archive.h"
#include "core/json.h"

namespace qv {

struct ModrinthIndexHashes {
  std::string sha1;
  std::string sha512;
};

struct ModrinthIndexFileEnv {
  std::optional<std::string> client;
};

// One file the pack fetches. The path and digests are taken as written; the
// install checks the path and compares the digests.
struct ModrinthIndexFile {
  std::string path;
  std::vector<std::string> downloads;
  ModrinthIndexHashes hashes;
  std::optional<std::uint64_t> file_size;
  std::optional<ModrinthIndexFileEnv> env;
};

// What the system reads of a ".mrpack" index; every other member is ignored.
struct ModrinthIndex {
  std::string version_id;
  std::string name;
  std::optional<std::string> summary;
  std::vector<ModrinthIndexFile> files;
  // Member names decide the loader; the values are kept, not interpreted.
  std::map<std::string, Json> dependencies;
};

inline constexpr std::string_view kModrinthIndexEntry = "modrinth.index.json";

// The largest index read, packed or unpacked: a real index of thousands of
// files is well below it, and a bomb costs no more than this.
inline constexpr std::uint64_t kMaxModrinthIndexBytes = 16ull << 20;

// The index from the bytes of its entry: exactly one JSON object (nesting at
// most 127 levels, no byte-order mark) of the published shape. Any fault
// makes the whole index invalid; the text says which rule broke, for tests
// and logs, and is never shown to the player.
std::expected<ModrinthIndex, std::string> parse_modrinth_index(std::string_view bytes);

// The index of an opened archive: the root entry named exactly
// "modrinth.index.json", refused before reading when it declares more than
// kMaxModrinthIndexBytes packed or unpacked, read whole with its CRC-32
// checked, then parsed.
std::expected<ModrinthIndex, std::string> read_modrinth_index(const archive::ZipArchive& archive);

// Where an archive entry of "overrides" or "client-overrides" goes below the
// game directory ('/' separators), or nothing for every other entry, for
// folders and for names that leave the archive's top.
std::optional<std::string> override_relative_path(const archive::ZipEntry& entry);

}  // namespace qv
