/*
 * Builds the hidden names under which a change keeps a file beside its place, and recognises them
 * again. It also checks a journal record move by move against the shapes the launcher's own
 * changes produce: hidden copies for discard moves, disabled-suffix switches for jars, and the
 * owner's staging folder for placed files.
 */
#include "mods/changes/journal_names.h"

#include <algorithm>
#include <fmt/format.h>
#include <ranges>

#include "core/unicode_text.h"
#include "core/uuid_text.h"
#include "mods/changes/content_lock.h"
#include "mods/content_names.h"
#include "mods/content_path.h"
#include "mods/install/install_scratch.h"
#include "mods/isolation/mod_jars.h"

namespace qv {
namespace {

constexpr std::string_view kBackupEnding = ".taviskbackup";
constexpr std::string_view kDeletionEnding = ".taviskdelete";

// Drops ".{part}" from the end of `text` when `part` passes `accepts`.
template <class Accepts>
bool drop_last_part(std::string_view& text, Accepts accepts) {
  // Only the part after the last dot is tested; a text with no dot, or a rejected part, returns
  // false and leaves the text unchanged.
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos || !accepts(text.substr(dot + 1))) return false;
  text = text.substr(0, dot);
  return true;
}

bool in_state_folder(const RelativePath& path) { return path.parts().front().text() == kContentStateFolder; }

// A jar switched on or off by a modpack switch: one more ".disabled", or all of them gone.
bool is_switch_of(std::string_view from, std::string_view to) {
  // For example, "a.jar" may switch only to "a.jar" plus one disabled suffix, and a name carrying
  // any number of those suffixes may switch only to its fully stripped name.
  if (is_enabled_jar_name(from)) return to == std::string(from) + std::string(kDisabledSuffix);
  return is_disabled_jar_name(from) && to == strip_disabled_suffixes(from);
}

bool is_own_move(const JournalMove& move, const ProcessMark& owner) {
  const auto from = parse_content_path(move.from);
  const auto to = parse_content_path(move.to);
  if (!from || !to || in_state_folder(*from) || in_state_folder(*to)) return false;
  const std::string_view from_name = from->parts().back().text();
  const std::string_view to_name = to->parts().back().text();
  const bool beside = from->parent() == to->parent();
  // A discard move renames a file to its hidden copy in the same folder, so both ends must share a
  // parent.
  if (move.discard) return beside && is_hidden_copy_name(to_name, from_name);
  if (beside) return is_switch_of(from_name, to_name);
  // "{staging folder}/files/{path}" to "{path}".
  const auto& parts = from->parts();
  // The source has exactly two extra leading parts: the owner's staging folder, then "files".
  // Every later part must equal the destination path.
  return parts.size() == to->parts().size() + 2 && is_staging_scratch_of(parts[0].text(), owner) &&
         parts[1].text() == "files" && std::ranges::equal(parts | std::views::drop(2), to->parts());
}

bool is_created_world(const std::string& folder) {
  const auto path = parse_content_path(folder);
  return path && path->parts().size() == 2 && path->parts()[0].text() == "saves";
}

}  // namespace

std::optional<SafeName> backup_name(const SafeName& name, std::uint64_t stamp, std::size_t n) {
  return SafeName::parse(fmt::format(".{}.{}.{}{}", name.text(), stamp, n, kBackupEnding));
}

std::optional<SafeName> deletion_name(const SafeName& name, std::string_view batch, std::size_t n) {
  return SafeName::parse(fmt::format(".{}.{}.{}{}", name.text(), batch, n, kDeletionEnding));
}

bool is_hidden_copy_name(std::string_view hidden, std::string_view name) {
  const bool backup = hidden.ends_with(kBackupEnding);
  if (!backup && !hidden.ends_with(kDeletionEnding)) return false;
  hidden.remove_suffix(backup ? kBackupEnding.size() : kDeletionEnding.size());
  // A deletion batch must be a 36-character UUID text, while a backup stamp is plain digits.
  const auto batch = [](std::string_view part) { return part.size() == 36 && is_uuid_text(part); };
  if (!drop_last_part(hidden, is_ascii_digits)) return false;
  if (backup ? !drop_last_part(hidden, is_ascii_digits) : !drop_last_part(hidden, batch)) return false;
  // Worked case: for name "a.jar", the hidden name ".a.jar.5.0" with the backup ending loses the
  // ending, then "0", then "5". That leaves ".a.jar", which is the dot plus the exact name.
  return hidden.size() == name.size() + 1 && hidden.front() == '.' && hidden.substr(1) == name;
}

bool journal_names_only_own(const JournalRecord& record) {
  return std::ranges::all_of(record.moves, [&](const JournalMove& move) { return is_own_move(move, record.owner); }) &&
         std::ranges::all_of(record.created, is_created_world);
}

}  // namespace qv
