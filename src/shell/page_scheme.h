#pragma once

#include <webkit2/webkit2.h>

#include "shell/app_config.h"

namespace qv::shell {

// Serves the embedded page files at the app's own origin; HTML answers carry
// the content policy. The config must outlive the context.
void register_page_scheme(WebKitWebContext* context, const AppConfig& config);

}  // namespace qv::shell
