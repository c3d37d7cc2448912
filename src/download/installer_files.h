#pragma once

#include <string_view>

#include "core/app_error.h"
#include "fs/unique_fd.h"

namespace qv {

// Writes all of `bytes` to the file, syncs and closes it.
Result<void> write_synced(UniqueFd file, std::string_view bytes);

}  // namespace qv
