#pragma once

#include <string>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// The text of a profile file the install writes: two-space indent, the keys of
// every object in ascending byte order, UTF-8 as is, no newline at the end.
Result<std::string> profile_file_text(const Json& value);

}  // namespace qv
