/*
 * Declares every command body that the table in command_table.cpp points at, all with one
 * signature: decoded arguments and the shared AppContext in, a CommandResult out. A body may read
 * only the keys its table row declares, since CommandArgs throws std::logic_error on any other.
 * Each body is named after its row with a cmd_ prefix, except cmd_open_url for the row
 * open_url_cmd.
 */
#pragma once

#include "commands/dispatch.h"

namespace qv {

// One line per command body. A body not built yet is a null pointer, which the
// dispatcher answers with "Not implemented yet: " and the command name.

CommandResult cmd_win_drag(const CommandArgs& args, AppContext& context);
// The four win_ rows declare no arguments and run Sync, so these bodies get an empty CommandArgs.
CommandResult cmd_win_minimize(const CommandArgs& args, AppContext& context);
CommandResult cmd_win_maximize(const CommandArgs& args, AppContext& context);
CommandResult cmd_win_close(const CommandArgs& args, AppContext& context);
CommandResult cmd_open_url(const CommandArgs& args, AppContext& context);
CommandResult cmd_open_game_folder(const CommandArgs& args, AppContext& context);
CommandResult cmd_open_mods_folder(const CommandArgs& args, AppContext& context);
CommandResult cmd_check_folder_exists(const CommandArgs& args, AppContext& context);
CommandResult cmd_is_game_running(const CommandArgs& args, AppContext& context);
CommandResult cmd_get_running_game_count(const CommandArgs& args, AppContext& context);
CommandResult cmd_get_game_dir(const CommandArgs& args, AppContext& context);
CommandResult cmd_get_system_ram_mb(const CommandArgs& args, AppContext& context);
// Its only key, defaultPath, is optional and arrives as monostate when absent or null.
CommandResult cmd_pick_folder(const CommandArgs& args, AppContext& context);
CommandResult cmd_fetch_version_manifest(const CommandArgs& args, AppContext& context);
CommandResult cmd_fetch_version_meta(const CommandArgs& args, AppContext& context);
CommandResult cmd_fetch_fabric_versions(const CommandArgs& args, AppContext& context);
CommandResult cmd_fetch_forge_versions(const CommandArgs& args, AppContext& context);
CommandResult cmd_fetch_neoforge_versions(const CommandArgs& args, AppContext& context);
CommandResult cmd_get_installed_versions(const CommandArgs& args, AppContext& context);
CommandResult cmd_get_installed_version_sizes(const CommandArgs& args, AppContext& context);
CommandResult cmd_delete_installed_version(const CommandArgs& args, AppContext& context);
CommandResult cmd_install_optifine(const CommandArgs& args, AppContext& context);
// The row declares versionId, versionUrl and gameDir as required strings. fabricLoader,
// forgeVersion and neoforgeVersion are optional strings.
CommandResult cmd_download_version(const CommandArgs& args, AppContext& context);
CommandResult cmd_microsoft_start_auth(const CommandArgs& args, AppContext& context);
CommandResult cmd_microsoft_poll_auth(const CommandArgs& args, AppContext& context);
CommandResult cmd_elyby_login(const CommandArgs& args, AppContext& context);
CommandResult cmd_elyby_browser_login(const CommandArgs& args, AppContext& context);
CommandResult cmd_create_offline_account(const CommandArgs& args, AppContext& context);
CommandResult cmd_list_accounts(const CommandArgs& args, AppContext& context);
// account is a Value key: any JSON passes decoding, null included, and its checks are left to the
// body.
CommandResult cmd_save_account(const CommandArgs& args, AppContext& context);
CommandResult cmd_remove_account(const CommandArgs& args, AppContext& context);
// The row's ramMb is a U32, so negative or oversized numbers fail before the body runs;
// isolateMods is an optional boolean.
CommandResult cmd_launch_game(const CommandArgs& args, AppContext& context);
CommandResult cmd_find_java(const CommandArgs& args, AppContext& context);
CommandResult cmd_list_mods(const CommandArgs& args, AppContext& context);
CommandResult cmd_toggle_mod(const CommandArgs& args, AppContext& context);
CommandResult cmd_toggle_all_mods(const CommandArgs& args, AppContext& context);
CommandResult cmd_delete_mod(const CommandArgs& args, AppContext& context);
// The download_mod_file row in the command table takes this null value as its body.
inline constexpr CommandBody cmd_download_mod_file = nullptr;
CommandResult cmd_select_skin_file(const CommandArgs& args, AppContext& context);
CommandResult cmd_save_account_skin(const CommandArgs& args, AppContext& context);
CommandResult cmd_get_account_skin(const CommandArgs& args, AppContext& context);
CommandResult cmd_set_account_skin_model(const CommandArgs& args, AppContext& context);
CommandResult cmd_delete_account_skin(const CommandArgs& args, AppContext& context);
CommandResult cmd_export_account_skin(const CommandArgs& args, AppContext& context);
CommandResult cmd_server_versions(const CommandArgs& args, AppContext& context);
CommandResult cmd_server_install(const CommandArgs& args, AppContext& context);
CommandResult cmd_server_import(const CommandArgs& args, AppContext& context);
// server_accept_eula, server_status and server_open_folder are the Sync server rows; the other
// server rows run Async.
CommandResult cmd_server_accept_eula(const CommandArgs& args, AppContext& context);
CommandResult cmd_server_start(const CommandArgs& args, AppContext& context);
CommandResult cmd_server_stop(const CommandArgs& args, AppContext& context);
CommandResult cmd_server_status(const CommandArgs& args, AppContext& context);
CommandResult cmd_server_open_folder(const CommandArgs& args, AppContext& context);

}  // namespace qv
