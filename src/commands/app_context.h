#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.h"
#include "fs/path_text.h"
#include "platform/opener.h"

namespace qv {

// The calling window, as the window commands see it. Without a window
// (qv-invoke, tests) every operation does nothing.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void start_drag() {}
  virtual void minimize() {}
  // Maximizes, or restores when already maximized.
  virtual void toggle_maximize() {}
  virtual void close() {}
};

struct FileFilter {
  std::string name;                   // e.g. "Server JAR"
  std::vector<std::string> patterns;  // e.g. {"*.jar"}
};

// Native dialogs. A dialog that cannot be shown counts as cancelled (nullopt).
// Called from command tasks, never from the main thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `default_path`: the start folder asked for, when it can name one.
  virtual std::optional<std::string> pick_folder(const std::optional<PathText>& default_path) {
    (void)default_path;
    return std::nullopt;
  }
  virtual std::optional<std::string> open_file(const std::string& title, const FileFilter& filter) {
    (void)title, (void)filter;
    return std::nullopt;
  }
  virtual std::optional<std::string> save_file(const std::string& title, const std::string& suggested_name,
                                               const FileFilter& filter) {
    (void)title, (void)suggested_name, (void)filter;
    return std::nullopt;
  }
};

// What a command may reach besides its arguments: the event sink and the
// window shell's services. Outlives every command task.
struct AppContext {
  EventSink& events;
  WindowControl& window;
  Dialogs& dialogs;
  // The desktop's own unless a test puts a recorder in its place.
  Opener& opener = system_opener();
};

}  // namespace qv
