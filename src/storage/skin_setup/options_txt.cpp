/*
 * Rewrites the game's options file so that the skin pack is either listed first among the enabled
 * packs or listed nowhere. update_options_resource_packs splits the text into lines and passes
 * ordinary lines through unchanged. It rebuilds the two pack-list lines through
 * pack_list_without_skin_pack, then rejoins everything with the file's own line end. The result is
 * written in a single atomic write.
 */
#include "storage/skin_setup/options_txt.h"

#include <vector>

#include "core/json.h"
#include "core/utf8.h"
#include "fs/dir_ops.h"
#include "storage/skin_setup/setup_names.h"

namespace qv {
namespace {

constexpr std::string_view kOptionsName = "options.txt";
constexpr std::string_view kEnabledPrefix = "resourcePacks:";
constexpr std::string_view kIncompatiblePrefix = "incompatibleResourcePacks:";

// Both the prefixed and the bare name are matched, because which of the two is written depends on
// the pack format.
bool is_skin_pack_entry(const Json& element) { return element == "file/QuorvaneSkin" || element == kPackName; }

// The pack list after the prefix, without the skin pack's entries.
std::optional<Json> pack_list_without_skin_pack(std::string_view rest) {
  // Only a JSON array of strings is accepted; a single non-string element makes the whole line
  // malformed.
  auto list = parse_json_strict(rest);
  if (!list || !list->is_array()) return std::nullopt;
  Json kept = Json::array();
  for (const Json& element : *list) {
    if (!element.is_string()) return std::nullopt;
    if (!is_skin_pack_entry(element)) kept.push_back(element);
  }
  return kept;
}

std::string enabled_line_with(std::string_view entry) {
  // Example: for entry "file/P" this gives resourcePacks:["file/P","vanilla"].
  return std::string(kEnabledPrefix) + to_compact_json(Json::array({entry, "vanilla"}));
}

// The lines as the game reads them: split at LF, a CR before it dropped, a
// last line without a line end still a line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Example: "a\r\nb\n" and "a\nb" both give "a" and "b", and an empty text gives no lines at all.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view line_end_of(std::string_view text) {
  const std::size_t end = text.find('\n');
  // Only the first line's end decides the style; a text without any LF is rewritten with LF.
  return end != std::string_view::npos && end > 0 && text[end - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

std::expected<void, std::string> update_options_resource_packs(const HeldFolder& game_root,
                                                               std::optional<std::string_view> entry) {
  // A symlinked options file is skipped only when removing. A failed kind lookup is ignored here,
  // and the read below proceeds.
  if (!entry) {
    auto kind = entry_kind_at(game_root.fd.get(), std::string(kOptionsName).c_str());
    if (kind && *kind == EntryKind::Symlink) return {};
  }
  auto present = read_file_limited(game_root, kOptionsName, kMaxOptionsBytes);
  if (!present) return std::unexpected(present.error());
  if (!*present) {
    // When removing, a missing file is left missing rather than created empty.
    if (!entry) return {};
    return write_file_atomically(game_root, kOptionsName, enabled_line_with(*entry) + "\n");
  }
  const std::string& text = **present;
  if (!is_valid_utf8(text)) return std::unexpected(std::string("options.txt is not valid UTF-8"));

  std::vector<std::string> lines;
  bool has_enabled_line = false;
  for (std::string_view line : split_lines(text)) {
    const bool enabled = line.starts_with(kEnabledPrefix);
    if (!enabled && !line.starts_with(kIncompatiblePrefix)) {
      lines.emplace_back(line);
      continue;
    }
    const std::string_view prefix = enabled ? kEnabledPrefix : kIncompatiblePrefix;
    auto list = pack_list_without_skin_pack(line.substr(prefix.size()));
    if (!list)
      return std::unexpected(std::string("Cannot safely update malformed ") +
                             std::string(prefix.substr(0, prefix.size() - 1)) + " in options.txt");
    // The old entries are stripped first and the entry is then inserted at index 0, so exactly one
    // copy ends up at the front even if it was listed elsewhere before.
    if (enabled && entry) list->insert(list->begin(), *entry);
    has_enabled_line = has_enabled_line || enabled;
    lines.push_back(std::string(prefix) + to_compact_json(*list));
  }
  // When there is no enabled line, one is appended at the end, with "vanilla" after the entry.
  if (entry && !has_enabled_line) lines.push_back(enabled_line_with(*entry));

  const std::string_view line_end = line_end_of(text);
  std::string updated;
  // Every line gets a line end, including the last, so a file without a trailing newline gains
  // one.
  for (const std::string& line : lines) {
    updated += line;
    updated += line_end;
  }
  return write_file_atomically(game_root, kOptionsName, updated);
}

}  // namespace qv
