#pragma once

#include <cstddef>
#include <filesystem>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// The account list lives in `accounts.json` in the data folder, with a
// byte-identical copy `accounts.bak` beside it. Callers hold the accounts lock.
// Nothing here creates, writes or renames through a symbolic link.

inline constexpr std::size_t kMaxAccountsFileBytes = 4 * 1024 * 1024;

// Creates the data folder (mode 0700) with any missing parents and checks
// that it is a plain directory; the path of `accounts.json` in it.
Result<std::filesystem::path> accounts_file_path(const std::filesystem::path& data_dir);

// The checked account list (always an array). A main file that is missing or
// unreadable is replaced by the backup's bytes when the backup is valid; with
// neither file the list is empty.
Result<Json> read_accounts_file(const std::filesystem::path& data_dir);

// Checks the list and replaces both files. Both new files are synced before
// any rename, and the main file is replaced in one atomic rename while the old
// one keeps a second name, so a crash at any moment leaves a readable list,
// old or new. Where the file system refuses hard links the old file is moved
// aside instead, and a crash in that moment is repaired by the next account
// operation. A failure puts the old main file back. Callers hold the accounts
// lock; the temporaries carry the writing process (account_temporaries.h).
Result<void> write_accounts_file(const std::filesystem::path& data_dir, const Json& accounts);

}  // namespace qv
