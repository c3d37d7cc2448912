/*
 * Checks decoded registry records against size limits and content rules before they are used, and
 * returns the first broken rule as a message. It checks record and file counts, the id, name and
 * version labels, unique ids, a known loader, safe and distinct file paths, and hashes given only
 * for listed paths.
 */
#include <fmt/format.h>
#include <string_view>
#include <unordered_set>

#include "core/unicode_text.h"
#include "mods/content_path.h"
#include "mods/modpacks/modpack_registry.h"

namespace qv {
namespace {

constexpr std::size_t kMaxRecords = 1000;
// Counted across all records together, not per record.
constexpr std::size_t kMaxTrackedFiles = 100000;
constexpr std::size_t kMaxPathBytes = 1024;

bool is_valid_label(std::string_view text, std::size_t max_bytes) {
  return !text.empty() && text.size() <= max_bytes && !contains_control_character(text);
}

bool is_sha512_hex(std::string_view text) {
  return text.size() == 128 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

bool is_known_loader(std::string_view loader) {
  return loader == "fabric" || loader == "forge" || loader == "quilt" || loader == "neoforge";
}

}  // namespace

std::expected<void, std::string> validate_installed_modpacks(std::span<const ModpackRecord> records) {
  auto refuse = [](std::string text) { return std::unexpected(std::move(text)); };
  if (records.size() > kMaxRecords) return refuse("Installed modpack manifest contains too many records");
  // These are views into the records' strings, which outlive this call.
  std::unordered_set<std::string_view> ids;
  std::size_t tracked_files = 0;
  for (const auto& record : records) {
    // A label must be non-empty, within the byte cap and free of control characters.
    if (!is_valid_label(record.id, 512)) return refuse("Installed modpack has an invalid id");
    if (!is_valid_label(record.name, 1024)) return refuse("Installed modpack has an invalid name");
    if (!is_valid_label(record.version, 512)) return refuse("Installed modpack has an invalid version");
    if (!ids.insert(record.id).second) return refuse(fmt::format("Duplicate installed modpack id: {}", record.id));
    if (record.loader && !is_known_loader(*record.loader))
      return refuse(fmt::format("Installed modpack has an invalid loader: {}", *record.loader));
    // With 60000 files in one record and 50000 in the next, the second record is refused.
    tracked_files += record.files.size();
    if (tracked_files > kMaxTrackedFiles) return refuse("Installed modpack manifest tracks too many files");
    // Paths are distinct within one record only, so the same path in two records passes.
    std::unordered_set<std::string_view> paths;
    for (const auto& path : record.files) {
      if (path.size() > kMaxPathBytes || !is_safe_content_path(path))
        return refuse(fmt::format("Installed modpack contains an unsafe path: {}", path));
      if (!paths.insert(path).second) return refuse(fmt::format("Installed modpack contains a duplicate path: {}", path));
    }
    // This runs once the record's path set is complete. A hash for a path not listed in files, or
    // a digest that is not 128 hex digits in either case, is refused.
    for (const auto& [path, digest] : record.file_hashes)
      if (!paths.contains(path) || !is_sha512_hex(digest))
        return refuse(fmt::format("Installed modpack contains invalid ownership data: {}", path));
  }
  return {};
}

}  // namespace qv
