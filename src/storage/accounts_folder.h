#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "fs/safe_path.h"
#include "fs/unique_fd.h"

namespace qv {

// The data folder of the account files, once checked and held open: every
// later step acts through its descriptor, so a folder swapped for a link
// afterwards is never written through.
struct AccountsFolder {
  std::filesystem::path path;
  UniqueFd fd;

  std::filesystem::path file(const SafeName& name) const { return path / name.text(); }
};

// Creates the data folder when missing (see accounts_file_path) and holds it.
Result<AccountsFolder> open_accounts_folder(const std::filesystem::path& data_dir);

const SafeName& accounts_main_name();    // "accounts.json"
const SafeName& accounts_backup_name();  // "accounts.bak"

// Whether the entry can be queried when links are followed: a dangling link
// counts as missing.
bool exists_following_links(const AccountsFolder& folder, const SafeName& name);

// Creates the file, never replacing anything, writes every byte, syncs and closes it.
Result<void> write_file_synced(const AccountsFolder& folder, const SafeName& name, std::string_view bytes);

// One step of a write sequence: empty when it succeeded, else the system's text.
std::string rename_text(const AccountsFolder& folder, const SafeName& from, const SafeName& to);
std::string unlink_text(const AccountsFolder& folder, const SafeName& name);

}  // namespace qv
