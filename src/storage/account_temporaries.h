#pragma once

#include <filesystem>

#include "core/app_error.h"
#include "fs/safe_path.h"

namespace qv {

// The siblings of one write of the accounts file, each named
// "accounts.{process mark}.{uuid}" after the process that writes (the mark
// parted by dots: "{pid}.{start ticks}.{boot}"), with
// ".tmp" (the new list), ".bak.tmp" (the new backup) or ".rollback" (the old
// list kept aside until the new one stands). The restore of the main file
// from its backup writes a ".tmp" of the same form.
struct AccountWriteNames {
  SafeName temp;
  SafeName backup_temp;
  SafeName rollback;
};

// Fresh names for one write of this process.
AccountWriteNames new_account_write_names();

// Repairs what writers that are gone left in the folder; the caller holds the
// accounts lock, so no live writer is half-way. A main file missing after a
// writer died between moving it aside and putting the new one in place comes
// back from that writer's rollback file; then every temporary of a dead
// process goes. No rollback file is kept for its tokens: a migration stores
// every token in the credential store before it writes the list, and the
// main file keeps those it has not yet moved. Answers whether anything was
// found: the caller then writes the list again, so that both files hold the
// same bytes once more and the backup no tokens.
Result<bool> recover_interrupted_writes(const std::filesystem::path& data_dir);

}  // namespace qv
