/*
 * Names the temporary files of an accounts write and clears those that a dead writer left behind.
 * Each name is "accounts.", the writer's process mark with dots, a dot, a fresh uuid and one of
 * three suffixes. From the name alone, recovery can tell which process wrote a file and whether it
 * is a rollback copy. Recovery leaves files of running writers alone, moves one rollback copy into
 * place when the main file is missing, and unlinks the rest.
 */
#include "storage/account_temporaries.h"

#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/uuid_text.h"
#include "fs/dir_ops.h"
#include "fs/random_id.h"
#include "platform/process_mark.h"
#include "storage/accounts_folder.h"

namespace qv {
namespace {

constexpr std::string_view kPrefix = "accounts.";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kBackupTempSuffix = ".bak.tmp";
constexpr std::string_view kRollbackSuffix = ".rollback";

struct Temporary {
  SafeName name;
  ProcessMark writer;
  bool rollback = false;
};

SafeName sibling(std::string_view id, std::string_view suffix) {
  return *SafeName::parse(fmt::format("{}{}{}", kPrefix, id, suffix));
}

// "{process mark}.{uuid}" between the prefix and one of the suffixes, the
// mark's parts parted by dots.
std::optional<Temporary> parse_temporary(const std::string& name) {
  std::string_view rest = name;
  if (!rest.starts_with(kPrefix)) return std::nullopt;
  rest.remove_prefix(kPrefix.size());
  bool rollback = false;
  // ".bak.tmp" is tested first because such names also end in ".tmp". Otherwise "….bak.tmp" would
  // keep ".bak" after the uuid and fail the uuid check.
  if (rest.ends_with(kBackupTempSuffix)) {
    rest.remove_suffix(kBackupTempSuffix.size());
  } else if (rest.ends_with(kTempSuffix)) {
    rest.remove_suffix(kTempSuffix.size());
  } else if (rest.ends_with(kRollbackSuffix)) {
    rest.remove_suffix(kRollbackSuffix.size());
    rollback = true;
  } else {
    return std::nullopt;
  }
  constexpr std::size_t kUuidLength = 36;
  // At least one byte of mark, the dot and the 36-byte uuid, hence the +2. The byte just before
  // the uuid must be the dot.
  if (rest.size() < kUuidLength + 2 || rest[rest.size() - kUuidLength - 1] != '.') return std::nullopt;
  if (!is_uuid_text(rest.substr(rest.size() - kUuidLength))) return std::nullopt;
  const auto writer = parse_process_mark_name(rest.substr(0, rest.size() - kUuidLength - 1), '.');
  auto safe = SafeName::parse(name);
  if (!writer || !safe) return std::nullopt;
  return Temporary{std::move(*safe), *writer, rollback};
}

bool is_regular(const AccountsFolder& folder, const SafeName& name) {
  auto kind = entry_kind_at(folder.fd.get(), name.c_str());
  return kind && *kind == EntryKind::Regular;
}

}  // namespace

AccountWriteNames new_account_write_names() {
  const std::string id = fmt::format("{}.{}", process_mark_name(this_process_mark(), '.'), random_uuid());
  return {sibling(id, kTempSuffix), sibling(id, kBackupTempSuffix), sibling(id, kRollbackSuffix)};
}

Result<bool> recover_interrupted_writes(const std::filesystem::path& data_dir) {
  auto opened = open_accounts_folder(data_dir);
  if (!opened) return fail(std::move(opened.error()));
  const AccountsFolder& folder = *opened;
  std::vector<Temporary> left;
  for (const std::string& name : directory_entry_names(folder.fd.get())) {
    auto temporary = parse_temporary(name);
    // Files of a writer still running are kept, and so is any entry with a matching name that is
    // not a regular file.
    if (temporary && !process_mark_is_running(temporary->writer) && is_regular(folder, temporary->name)) {
      left.push_back(std::move(*temporary));
    }
  }
  // False tells the caller there was nothing to repair, so it need not write the list back.
  if (left.empty()) return false;

  auto main = entry_kind_at(folder.fd.get(), accounts_main_name().c_str());
  if (!main) return fail(std::move(main.error()));
  if (*main == EntryKind::Missing) {
    // Only the first rollback copy in directory order is restored. It is erased from `left` so it
    // is not unlinked, and the loop breaks at once because erase invalidates `it`. A failed rename
    // returns before anything is unlinked.
    for (auto it = left.begin(); it != left.end(); ++it) {
      if (!it->rollback) continue;
      if (std::string failed = rename_text(folder, it->name, accounts_main_name()); !failed.empty()) {
        return fail(AppError::io(failed));
      }
      left.erase(it);
      break;
    }
  }
  // Only clutter once the list stands; a removal that fails is tried again next time.
  for (const Temporary& temporary : left) (void)unlink_text(folder, temporary.name);
  // True makes lock_and_read write the list back after repair.
  return true;
}

}  // namespace qv
