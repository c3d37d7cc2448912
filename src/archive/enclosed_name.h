#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::archive {

// An entry's stored name as a relative path with '/' separators ('\' counts
// as one too), or nothing when it holds a NUL, starts at a root or a drive,
// or climbs above the archive's top with "..". Empty and inner "." parts are
// dropped; a leading "." and ".." parts that stay inside are kept for the
// caller's own path check.
std::optional<std::string> enclosed_name(std::string_view name);

}  // namespace qv::archive
