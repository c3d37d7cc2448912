#pragma once

#include <gtk/gtk.h>

#include "commands/app_context.h"

namespace qv::shell {

// The window commands on the one GTK window. Runs on the main thread; every
// operation does nothing once the window is gone.
class GtkWindowControl final : public WindowControl {
 public:
  void attach(GtkWindow* window, GtkWidget* view);
  void start_drag() override;
  void minimize() override;
  void toggle_maximize() override;
  void close() override;

 private:
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);

  GtkWindow* window_ = nullptr;
  // The page asks to drag right after the press on its title bar; the press's
  // button and time let the window manager take over that very press.
  guint last_button_ = 1;
  guint32 last_press_time_ = GDK_CURRENT_TIME;
};

}  // namespace qv::shell
