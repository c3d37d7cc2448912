#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "mods/held_dir.h"
#include "mods/install/content_progress.h"
#include "mods/modpacks/modrinth_index.h"
#include "net/http_client.h"

namespace qv {

// The most an install stages in all, and the most one of its files may have.
inline constexpr std::uint64_t kModpackStagedCap = 4'294'967'296;
inline constexpr std::uint64_t kModpackFileCap = 1'073'741'824;

// One index file to fetch; `key` is its path with '/' separators, which names
// it in the staging folder, in every text and in the events.
struct PackFileToFetch {
  const ModrinthIndexFile* file;
  std::string key;
};

// Fetches the files one after another, in list order, into the staging
// folder `files`. Each comes from the first of its URLs that is trusted (no
// other is tried), under what is left of the install's budget (`staged_total`
// counts what is staged already and grows by each verified file), with
// "files" events, and must have the index's size (when given) and both
// digests. `fetched` receives each verified file's key and SHA-512. The first
// failure ends the run with its text. The files share the client's
// connections, so a run of small files does not pay a handshake for each.
std::expected<void, std::string> fetch_modpack_files(
    std::span<const PackFileToFetch> list, const HeldDir& files, const net::HttpClient& client,
    std::uint64_t& staged_total, const ContentOperation& operation,
    const std::function<void(const std::string& key, std::string sha512)>& fetched);

}  // namespace qv
