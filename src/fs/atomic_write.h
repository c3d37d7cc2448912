#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.h"
#include "core/utf8.h"

namespace qv {

// Replaces the file at `target` with `bytes` so that readers see either the
// old or the new content and the target is never missing: a hidden sibling is
// written, synced and renamed over it. Missing parent folders are created; a
// parent or target that is a link, or a target that is not a regular file, is
// refused.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qv
