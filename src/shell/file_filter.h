#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "commands/app_context.h"

namespace qv::shell {

// GTK 3 matches file-name patterns case-sensitively, so "*.png" would hide
// SKIN.PNG. Each ASCII letter becomes a class of both its cases: "*.png" gives
// "*.[pP][nN][gG]". A bracket expression is kept as written. Plain patterns
// rather than a filter function, since the desktop's portal dialogs take
// patterns only.
std::string case_insensitive_pattern(std::string_view pattern);

// A new dialog filter with the filter's name and its patterns, case-insensitive.
GtkFileFilter* new_dialog_filter(const FileFilter& filter);

}  // namespace qv::shell
