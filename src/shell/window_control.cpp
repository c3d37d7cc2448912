/*
 * Carries out the page's window commands on the single GTK window. attach stores the window behind
 * a weak pointer, so every command does nothing after the window is finalized. It also records
 * each mouse press on the view, so a later drag can reuse that press's button and time.
 */
#include "shell/window_control.h"

namespace qv::shell {

void GtkWindowControl::attach(GtkWindow* window, GtkWidget* view) {
  window_ = window;
  // GObject clears window_ to null when the window is finalized.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window_));
  g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkWindowControl::on_button_press), this);
}

gboolean GtkWindowControl::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* control = static_cast<GtkWindowControl*>(self);
  control->last_button_ = event->button;
  control->last_press_time_ = event->time;
  // Returns FALSE so the press still reaches the page.
  return FALSE;
}

void GtkWindowControl::start_drag() {
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return;
  int x = 0;
  int y = 0;
  // A null screen argument means only the pointer's coordinates are read.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, static_cast<int>(last_button_), x, y, last_press_time_);
}

void GtkWindowControl::minimize() {
  if (window_) gtk_window_iconify(window_);
}

void GtkWindowControl::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
  else gtk_window_maximize(window_);
}

void GtkWindowControl::close() {
  if (!window_) return;
  // Queued, never inside the command: the window closes on the loop's next turn.
  g_idle_add(
      [](gpointer self) -> gboolean {
        // Checks again, since the window may be gone by the time the idle callback runs.
        auto* control = static_cast<GtkWindowControl*>(self);
        if (control->window_) gtk_window_close(control->window_);
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace qv::shell
