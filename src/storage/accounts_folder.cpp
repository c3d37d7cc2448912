/*
 * Holds the account data folder open and provides the small steps of the write sequence, each
 * acting relative to the folder's descriptor rather than a path. open_accounts_folder first runs
 * accounts_file_path, which creates and checks the folder, and only then opens it.
 */
#include "storage/accounts_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/dir_ops.h"
#include "storage/accounts_file.h"

namespace qv {

Result<AccountsFolder> open_accounts_folder(const std::filesystem::path& data_dir) {
  auto main_path = accounts_file_path(data_dir);
  if (!main_path) return fail(std::move(main_path.error()));
  auto fd = open_directory(data_dir);
  if (!fd) return fail(std::move(fd.error()));
  return AccountsFolder{data_dir, std::move(*fd)};
}

const SafeName& accounts_main_name() {
  // A function-local static is built once, on the first call, and shared; the dereference relies
  // on this fixed literal parsing.
  static const SafeName name = *SafeName::parse("accounts.json");
  return name;
}

const SafeName& accounts_backup_name() {
  static const SafeName name = *SafeName::parse("accounts.bak");
  return name;
}

bool exists_following_links(const AccountsFolder& folder, const SafeName& name) {
  struct stat info {};
  // Flag 0 follows links, so a link whose target is missing fails here and counts as absent.
  return ::fstatat(folder.fd.get(), name.c_str(), &info, 0) == 0;
}

Result<void> write_file_synced(const AccountsFolder& folder, const SafeName& name, std::string_view bytes) {
  // Exclusive creation fails when the name already exists, so a leftover file is never reused or
  // overwritten.
  auto file = create_file_exclusive(folder.fd.get(), name, 0600);
  if (!file) return fail(std::move(file.error()));
  if (auto written = write_all(file->get(), bytes); !written) return written;
  if (::fsync(file->get()) != 0) return fail(io_error(errno));
  // The descriptor is released to close so UniqueFd does not close it again, and a failed close is
  // reported instead of lost.
  if (::close(file->release()) != 0) return fail(io_error(errno));
  return {};
}

std::string rename_text(const AccountsFolder& folder, const SafeName& from, const SafeName& to) {
  return ::renameat(folder.fd.get(), from.c_str(), folder.fd.get(), to.c_str()) == 0 ? "" : os_error_text(errno);
}

std::string unlink_text(const AccountsFolder& folder, const SafeName& name) {
  return ::unlinkat(folder.fd.get(), name.c_str(), 0) == 0 ? "" : os_error_text(errno);
}

}  // namespace qv
