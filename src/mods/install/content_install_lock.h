#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "mods/changes/content_lock.h"
#include "mods/install/content_progress.h"

namespace qv {

// The content lock for a step of an install in `phase`: when it has to wait
// for another change, the page is told so in that phase.
std::expected<ContentLock, std::string> lock_content_for_install(const ContentOperation& operation,
                                                                 std::string_view phase, const GameDir& game);

}  // namespace qv
