/*
 * Connects the page's skin commands to the launcher's account store, where each account's skin is
 * addressed by uuid. Every store operation goes through in_launcher_store, which opens the store
 * first and answers the store's display error when that fails. An empty dialog result answers null
 * rather than an error.
 */
#include "commands/command_bodies.h"
#include "core/utf8.h"
#include "storage/account_store.h"
#include "storage/skins/account_skin.h"
#include "storage/skins/custom_skin.h"

namespace qv {
namespace {

// Filter labels for the open and save dialogs; both offer only .png files.
const FileFilter kSkinFilter{"Скин Minecraft (*.png)", {"*.png"}};
const FileFilter kExportFilter{"PNG Изображение (*.png)", {"*.png"}};

// Runs a skin operation in the launcher's account store.
template <class Operation>
CommandResult in_launcher_store(Operation operation) {
  auto store = launcher_account_store();
  if (!store) return std::unexpected(store.error().display());
  return operation(*store);
}

// An empty success becomes null, and an error string passes through unchanged.
CommandResult null_or_error(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return Json(nullptr);
}

}  // namespace

CommandResult cmd_select_skin_file(const CommandArgs&, AppContext& context) {
  auto chosen = context.dialogs.open_file("Выберите файл скина Minecraft", kSkinFilter);
  if (!chosen) return Json(nullptr);
  return Json(utf8_lossy(*chosen));
}

CommandResult cmd_save_account_skin(const CommandArgs& args, AppContext&) {
  return in_launcher_store([&](const AccountStore& store) -> CommandResult {
    return save_account_skin(store, args.str("uuid"), args.str("skinPath"), args.str("model"));
  });
}

CommandResult cmd_get_account_skin(const CommandArgs& args, AppContext&) {
  return in_launcher_store(
      [&](const AccountStore& store) -> CommandResult { return get_account_skin(store, args.str("uuid")); });
}

CommandResult cmd_set_account_skin_model(const CommandArgs& args, AppContext&) {
  return in_launcher_store([&](const AccountStore& store) {
    return null_or_error(set_account_skin_model(store, args.str("uuid"), args.str("model")));
  });
}

CommandResult cmd_delete_account_skin(const CommandArgs& args, AppContext&) {
  return in_launcher_store(
      [&](const AccountStore& store) { return null_or_error(clear_custom_skin(store, args.str("uuid"))); });
}

CommandResult cmd_export_account_skin(const CommandArgs& args, AppContext& context) {
  return in_launcher_store([&](const AccountStore& store) -> CommandResult {
    // The callback lets the export ask the user for a target path, starting from the file name the
    // export proposes.
    auto exported = export_account_skin(store, args.str("uuid"), [&](const std::string& proposed_name) {
      return context.dialogs.save_file("Сохранить скин как...", proposed_name, kExportFilter);
    });
    if (!exported) return std::unexpected(exported.error());
    // There are three outcomes: an error, no path (answered as null), or the exported path.
    return *exported ? Json(**exported) : Json(nullptr);
  });
}

}  // namespace qv
