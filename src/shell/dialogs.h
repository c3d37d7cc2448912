#pragma once

#include "commands/app_context.h"

namespace qv::shell {

// Native file dialogs (GtkFileChooserNative), shown on the main loop and
// awaited by the command task that asked. No owner window, so the launcher
// stays usable while one is open.
class GtkDialogs final : public Dialogs {
 public:
  std::optional<std::string> pick_folder(const std::optional<PathText>& default_path) override;
  std::optional<std::string> open_file(const std::string& title, const FileFilter& filter) override;
  std::optional<std::string> save_file(const std::string& title, const std::string& suggested_name,
                                       const FileFilter& filter) override;
};

}  // namespace qv::shell
