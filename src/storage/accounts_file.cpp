#include "storage/accounts_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "fs/dir_ops.h"
#include "fs/temp_file_guard.h"
#include "storage/account_record.h"
#include "storage/account_temporaries.h"
#include "storage/accounts_folder.h"

namespace qv {
namespace {

AppError too_large(const std::filesystem::path& path) {
  return AppError::storage(fmt::format("Accounts file is too large: {}", path.string()));
}

Result<std::string> read_capped(int fd, const std::filesystem::path& path) {
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    if (got == 0) return bytes;
    // The file may have grown since its size was checked.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxAccountsFileBytes) return fail(too_large(path));
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// One accounts file as read: its bytes (for a restore copy) and its checked list.
struct AccountsDocument {
  std::string bytes;
  Json value;
};

Result<AccountsDocument> read_accounts_json(const AccountsFolder& folder, const SafeName& name) {
  const std::filesystem::path path = folder.file(name);
  auto kind = entry_kind_at(folder.fd.get(), name.c_str());
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == EntryKind::Missing) return fail(io_error(ENOENT));
  if (*kind != EntryKind::Regular) {
    return fail(AppError::storage(fmt::format("Refusing to read non-regular accounts file: {}", path.string())));
  }
  auto file = open_file_for_reading(folder.fd.get(), name);
  if (!file) return fail(std::move(file.error()));
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return fail(io_error(errno));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxAccountsFileBytes) return fail(too_large(path));
  auto bytes = read_capped(file->get(), path);
  if (!bytes) return fail(std::move(bytes.error()));
  auto value = parse_json_strict(*bytes);
  if (!value) return fail(AppError::json(value.error().display()));
  if (auto valid = validate_accounts(*value); !valid) return fail(std::move(valid.error()));
  return AccountsDocument{std::move(*bytes), std::move(*value)};
}

// Puts the backup's bytes in place of the main file through a fresh synced
// sibling renamed over it. A link in the main file's place is refused rather
// than replaced or written through. The system's text on failure.
std::expected<void, std::string> restore_main_file(const AccountsFolder& folder, std::string_view bytes) {
  auto kind = entry_kind_at(folder.fd.get(), accounts_main_name().c_str());
  if (kind && *kind == EntryKind::Symlink) return std::unexpected(os_error_text(ELOOP));
  const SafeName temp = new_account_write_names().temp;
  TempFileAtGuard guard(folder.fd.get(), temp.text());
  if (auto written = write_file_synced(folder, temp, bytes); !written) return std::unexpected(written.error().text);
  if (std::string failed = rename_text(folder, temp, accounts_main_name()); !failed.empty()) {
    return std::unexpected(failed);
  }
  guard.armed = false;
  ::fsync(folder.fd.get());
  return {};
}

Result<Json> restored_from_backup(const AccountsFolder& folder, AccountsDocument backup) {
  if (auto restored = restore_main_file(folder, backup.bytes); !restored) {
    return fail(AppError::storage(fmt::format("Failed to restore accounts backup: {}", restored.error())));
  }
  return std::move(backup.value);
}

Result<std::string> accounts_file_text(const Json& accounts) {
  try {
    // nlohmann::json keeps object members in a std::map, which orders keys bytewise.
    return nlohmann::json(accounts).dump(2);
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::json(error.what()));
  }
}

// The errors of a file system that has no hard links (vfat, exfat, some
// network mounts).
bool links_refused(int code) { return code == EPERM || code == EOPNOTSUPP || code == ENOSYS; }

bool is_link_or_directory(const Result<EntryKind>& kind) {
  return kind && (*kind == EntryKind::Symlink || *kind == EntryKind::Directory);
}

}  // namespace

Result<std::filesystem::path> accounts_file_path(const std::filesystem::path& data_dir) {
  if (auto created = create_private_directories(data_dir); !created) return fail(io_error(created.error()));
  auto kind = entry_kind(data_dir);
  if (!kind) return fail(std::move(kind.error()));
  if (*kind != EntryKind::Directory)
    return fail(AppError::storage("Account data directory is not a regular directory"));
  return data_dir / accounts_main_name().text();
}

Result<Json> read_accounts_file(const std::filesystem::path& data_dir) {
  auto folder = open_accounts_folder(data_dir);
  if (!folder) return fail(std::move(folder.error()));

  if (!exists_following_links(*folder, accounts_main_name())) {
    if (!exists_following_links(*folder, accounts_backup_name())) return Json::array();
    auto backup = read_accounts_json(*folder, accounts_backup_name());
    if (!backup) {
      return fail(AppError::storage(
          fmt::format("accounts.json is missing and its backup is invalid: {}", backup.error().display())));
    }
    return restored_from_backup(*folder, std::move(*backup));
  }

  auto main = read_accounts_json(*folder, accounts_main_name());
  if (main) return std::move(main->value);
  if (!exists_following_links(*folder, accounts_backup_name())) {
    return fail(AppError::storage(fmt::format("Failed to read accounts: {}", main.error().display())));
  }
  auto backup = read_accounts_json(*folder, accounts_backup_name());
  if (!backup) {
    return fail(AppError::storage(fmt::format("Failed to read accounts: {}; backup is invalid: {}",
                                              main.error().display(), backup.error().display())));
  }
  return restored_from_backup(*folder, std::move(*backup));
}

Result<void> write_accounts_file(const std::filesystem::path& data_dir, const Json& accounts) {
  if (auto valid = validate_accounts(accounts); !valid) return valid;
  auto opened = open_accounts_folder(data_dir);
  if (!opened) return fail(std::move(opened.error()));
  const AccountsFolder& folder = *opened;
  const AccountWriteNames names = new_account_write_names();
  const SafeName& main = accounts_main_name();
  const SafeName& backup = accounts_backup_name();

  auto text = accounts_file_text(accounts);
  if (!text) return fail(std::move(text.error()));
  if (text->size() > kMaxAccountsFileBytes) return fail(AppError::storage("Accounts data is too large"));

  // Armed before the writes, so a half-written file goes too.
  TempFileAtGuard main_temp_guard(folder.fd.get(), names.temp.text());
  if (auto written = write_file_synced(folder, names.temp, *text); !written) return written;
  TempFileAtGuard backup_temp_guard(folder.fd.get(), names.backup_temp.text());
  if (auto written = write_file_synced(folder, names.backup_temp, *text); !written) return written;

  auto main_kind = entry_kind_at(folder.fd.get(), main.c_str());
  if (!main_kind) return fail(std::move(main_kind.error()));
  if (is_link_or_directory(main_kind)) return fail(AppError::storage("Refusing to replace non-regular accounts file"));
  if (is_link_or_directory(entry_kind_at(folder.fd.get(), backup.c_str()))) {
    return fail(AppError::storage("Refusing to replace non-regular accounts backup"));
  }

  // The old main file is kept under the rollback name until the new list
  // stands. Where the file system allows, it keeps a second name, so
  // `accounts.json` is never missing; elsewhere it is moved aside and the old
  // backup deleted, and a death in between is repaired by the next operation
  // (recover_interrupted_writes).
  const bool had_main = *main_kind != EntryKind::Missing;
  bool linked = false;
  if (had_main) {
    linked = ::linkat(folder.fd.get(), main.c_str(), folder.fd.get(), names.rollback.c_str(), 0) == 0;
    if (!linked && !links_refused(errno)) return fail(io_error(errno));
    if (!linked) {
      if (std::string failed = rename_text(folder, main, names.rollback); !failed.empty()) {
        return fail(AppError::io(failed));
      }
      if (exists_following_links(folder, backup) && ::unlinkat(folder.fd.get(), backup.c_str(), 0) != 0) {
        const int code = errno;
        (void)rename_text(folder, names.rollback, main);
        return fail(io_error(code));
      }
    }
  }
  // Puts the old main file back; a rename over whatever stands there, so the
  // name is never without a file. Empty when it succeeded or was not needed.
  const auto restore = [&] { return had_main ? rename_text(folder, names.rollback, main) : ""; };

  if (std::string failed = rename_text(folder, names.temp, main); !failed.empty()) {
    std::string restored;
    if (linked) {
      // The old file still stands in its place: only its second name goes.
      (void)unlink_text(folder, names.rollback);
    } else {
      restored = restore();
    }
    return fail(
        AppError::storage(fmt::format("Failed to write accounts file: {}; restore failed: {}", failed, restored)));
  }
  main_temp_guard.armed = false;

  if (std::string failed = rename_text(folder, names.backup_temp, backup); !failed.empty()) {
    const std::string cleanup = had_main ? "" : unlink_text(folder, main);
    return fail(AppError::storage(fmt::format(
        "Failed to write accounts backup: {}; cleanup failed: {}; restore failed: {}", failed, cleanup, restore())));
  }
  backup_temp_guard.armed = false;

  if (had_main) {
    if (std::string failed = unlink_text(folder, names.rollback); !failed.empty()) {
      const std::string backup_cleanup = unlink_text(folder, backup);
      return fail(AppError::storage(
          fmt::format("Failed to remove old accounts data: {}; cleanup failed: {}; {}; restore failed: {}", failed, "",
                      backup_cleanup, restore())));
    }
  }
  // The data is synced; this makes the renames themselves durable.
  ::fsync(folder.fd.get());
  return {};
}

}  // namespace qv
