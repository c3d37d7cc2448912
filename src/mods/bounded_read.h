#pragma once

#include <cstddef>
#include <string>

#include "core/app_error.h"

namespace qv {

// Reads from `fd` until its end or until `limit` bytes are in, whichever comes
// first; `reserve` is only the expected size. A caller that reads limit + 1
// learns whether the file is longer than it accepts.
Result<std::string> read_up_to(int fd, std::size_t reserve, std::size_t limit);

}  // namespace qv
