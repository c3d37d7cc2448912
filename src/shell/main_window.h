#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/window_control.h"

namespace qv::shell {

struct MainWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// The one undecorated window with the page loaded from the app's origin.
// With `automation`, WebKitWebDriver may drive this very view. Closing it ends
// the GTK loop. The config and bridge must outlive the window.
MainWindow create_main_window(const AppConfig& config, bool automation, Bridge& bridge, GtkWindowControl& control,
                              AppContext& context);

// True when a navigation of the main frame stays on the app's origin.
bool is_app_uri(std::string_view uri);

}  // namespace qv::shell
