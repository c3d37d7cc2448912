/*
 * Account command bodies. Each reads its declared argument, calls the storage function and turns
 * its result into a command answer; save and remove answer null on success.
 */
#include "commands/command_bodies.h"
#include "storage/account_removal.h"
#include "storage/account_service.h"
#include "storage/offline_account.h"

namespace qv {

CommandResult cmd_create_offline_account(const CommandArgs& args, AppContext&) {
  return to_command_result(create_offline_account(args.str("nickname")));
}

CommandResult cmd_list_accounts(const CommandArgs&, AppContext&) { return to_command_result(list_accounts()); }

CommandResult cmd_save_account(const CommandArgs& args, AppContext&) {
  // The save error becomes text through display(), while the remove error is passed on as it
  // stands.
  if (auto saved = save_account(args.value("account")); !saved) return std::unexpected(saved.error().display());
  return Json(nullptr);
}

CommandResult cmd_remove_account(const CommandArgs& args, AppContext&) {
  if (auto removed = remove_account(args.str("uuid")); !removed) return std::unexpected(std::move(removed.error()));
  return Json(nullptr);
}

}  // namespace qv
