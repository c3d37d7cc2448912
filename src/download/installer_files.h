#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"
#include "fs/unique_fd.h"

namespace qv {

// Creates `path` as a new file for writing: never over an existing one or
// through a link.
Result<UniqueFd> create_new_file(const std::string& path);

// Writes all of `bytes` to the file, syncs and closes it.
Result<void> write_synced(UniqueFd file, std::string_view bytes);

}  // namespace qv
