/*
 * Holds the one table that maps each command name the page may call to its kind (Sync or Async),
 * its argument list and its body, and answers lookups by name. Rows that take the same keys share
 * an ArgSpec array. Decoding walks a row's keys in array order and stops at the first one that
 * fails, so that order decides which error the page sees.
 */
#include <array>

#include "commands/command_bodies.h"
#include "commands/dispatch.h"

namespace qv {
namespace {

using enum ArgKind;
// These short aliases keep each row on one line; using enum ArgKind does the same for the argument
// kinds.
constexpr auto Sync = CommandKind::Sync;
constexpr auto Async = CommandKind::Async;

// A zero-length built-in array is not valid C++, so the commands without arguments share this
// empty std::array. It still iterates as an empty argument list.
constexpr std::array<ArgSpec, 0> kNone{};
constexpr ArgSpec kUrl[] = {{"url", String}};
constexpr ArgSpec kGameDir[] = {{"gameDir", String}};
// Shared by open_mods_folder and list_mods; subfolder and contentType may be absent or null.
constexpr ArgSpec kGameDirContent[] = {{"gameDir", String}, {"subfolder", OptionalString}, {"contentType", OptionalString}};
constexpr ArgSpec kPath[] = {{"path", String}};
constexpr ArgSpec kDefaultPath[] = {{"defaultPath", OptionalString}};
// Both keys are required. A missing url reports "command fetch_version_meta missing required key
// url".
constexpr ArgSpec kVersionMeta[] = {{"versionId", String}, {"url", String}};
constexpr ArgSpec kMcVersion[] = {{"mcVersion", String}};
constexpr ArgSpec kGameDirVersion[] = {{"gameDir", String}, {"versionId", String}};
// Only the three leading keys are required; the loader keys stay monostate when the page leaves
// them out.
constexpr ArgSpec kDownloadVersion[] = {{"versionId", String},         {"versionUrl", String},
                                        {"gameDir", String},           {"fabricLoader", OptionalString},
                                        {"forgeVersion", OptionalString}, {"neoforgeVersion", OptionalString}};
constexpr ArgSpec kDeviceCode[] = {{"deviceCode", String}};
constexpr ArgSpec kElybyLogin[] = {{"username", String}, {"password", String}};
constexpr ArgSpec kNickname[] = {{"nickname", String}};
// A Value key is taken as raw JSON with no type check.
constexpr ArgSpec kAccount[] = {{"account", Value}};
// Also serves the skin commands, which take only the account's uuid.
constexpr ArgSpec kUuid[] = {{"uuid", String}};
// ramMb is decoded as U32: 4096 passes, while -1 or 4294967296 fails with an error naming ramMb.
constexpr ArgSpec kLaunchGame[] = {{"versionId", String}, {"gameDir", String},        {"account", Value},
                                   {"ramMb", U32},        {"extraJvmArgs", String},   {"loader", OptionalString},
                                   {"server", OptionalString}, {"isolateMods", OptionalBoolean}};
constexpr ArgSpec kContentFile[] = {{"gameDir", String}, {"filename", String}, {"subfolder", OptionalString},
                                    {"contentType", OptionalString}};
// Unlike kGameDirContent, contentType comes before subfolder. This only changes which missing or
// wrong key is reported first.
constexpr ArgSpec kToggleAll[] = {{"gameDir", String}, {"contentType", OptionalString}, {"subfolder", OptionalString},
                                  {"enable", Boolean}};
constexpr ArgSpec kDownloadModFile[] = {{"operationId", OptionalString}, {"gameDir", String},
                                        {"url", String},                 {"filename", String},
                                        {"subfolder", OptionalString},   {"contentType", OptionalString}};
constexpr ArgSpec kSaveSkin[] = {{"uuid", String}, {"skinPath", String}, {"model", String}};
constexpr ArgSpec kSkinModel[] = {{"uuid", String}, {"model", String}};
constexpr ArgSpec kPlatform[] = {{"platform", String}};
// Shared by install, import, EULA, status and open-folder; server_stop takes serverId alone.
constexpr ArgSpec kServer[] = {{"gameDir", String}, {"serverId", String}};
constexpr ArgSpec kServerStart[] = {{"gameDir", String}, {"serverId", String}, {"ramMb", U32}};
constexpr ArgSpec kServerId[] = {{"serverId", String}};

// The complete contract with the page.
const CommandSpec kCommands[] = {
    {"win_drag", Sync, kNone, cmd_win_drag},
    {"win_minimize", Sync, kNone, cmd_win_minimize},
    {"win_maximize", Sync, kNone, cmd_win_maximize},
    {"win_close", Sync, kNone, cmd_win_close},
    {"open_url_cmd", Sync, kUrl, cmd_open_url},
    {"open_game_folder", Sync, kGameDir, cmd_open_game_folder},
    {"open_mods_folder", Sync, kGameDirContent, cmd_open_mods_folder},
    {"check_folder_exists", Sync, kPath, cmd_check_folder_exists},
    {"is_game_running", Sync, kNone, cmd_is_game_running},
    {"get_running_game_count", Sync, kNone, cmd_get_running_game_count},
    {"get_game_dir", Async, kNone, cmd_get_game_dir},
    {"get_system_ram_mb", Async, kNone, cmd_get_system_ram_mb},
    {"pick_folder", Async, kDefaultPath, cmd_pick_folder},
    {"fetch_version_manifest", Async, kNone, cmd_fetch_version_manifest},
    {"fetch_version_meta", Async, kVersionMeta, cmd_fetch_version_meta},
    {"fetch_fabric_versions", Async, kMcVersion, cmd_fetch_fabric_versions},
    {"fetch_forge_versions", Async, kMcVersion, cmd_fetch_forge_versions},
    {"fetch_neoforge_versions", Async, kMcVersion, cmd_fetch_neoforge_versions},
    {"get_installed_versions", Async, kGameDir, cmd_get_installed_versions},
    {"get_installed_version_sizes", Async, kGameDir, cmd_get_installed_version_sizes},
    {"delete_installed_version", Async, kGameDirVersion, cmd_delete_installed_version},
    {"install_optifine", Async, kGameDirVersion, cmd_install_optifine},
    {"download_version", Async, kDownloadVersion, cmd_download_version},
    {"microsoft_start_auth", Async, kNone, cmd_microsoft_start_auth},
    {"microsoft_poll_auth", Async, kDeviceCode, cmd_microsoft_poll_auth},
    {"elyby_login", Async, kElybyLogin, cmd_elyby_login},
    {"elyby_browser_login", Async, kNone, cmd_elyby_browser_login},
    {"create_offline_account", Async, kNickname, cmd_create_offline_account},
    {"list_accounts", Async, kNone, cmd_list_accounts},
    {"save_account", Async, kAccount, cmd_save_account},
    {"remove_account", Async, kUuid, cmd_remove_account},
    {"launch_game", Async, kLaunchGame, cmd_launch_game},
    {"find_java", Async, kNone, cmd_find_java},
    {"list_mods", Async, kGameDirContent, cmd_list_mods},
    {"toggle_mod", Async, kContentFile, cmd_toggle_mod},
    {"toggle_all_mods", Async, kToggleAll, cmd_toggle_all_mods},
    {"delete_mod", Async, kContentFile, cmd_delete_mod},
    {"download_mod_file", Async, kDownloadModFile, cmd_download_mod_file},
    {"select_skin_file", Async, kNone, cmd_select_skin_file},
    {"save_account_skin", Async, kSaveSkin, cmd_save_account_skin},
    {"get_account_skin", Async, kUuid, cmd_get_account_skin},
    {"set_account_skin_model", Async, kSkinModel, cmd_set_account_skin_model},
    {"delete_account_skin", Async, kUuid, cmd_delete_account_skin},
    {"export_account_skin", Async, kUuid, cmd_export_account_skin},
    {"server_versions", Async, kPlatform, cmd_server_versions},
    {"server_install", Async, kServer, cmd_server_install},
    {"server_import", Async, kServer, cmd_server_import},
    {"server_accept_eula", Sync, kServer, cmd_server_accept_eula},
    {"server_start", Async, kServerStart, cmd_server_start},
    {"server_stop", Async, kServerId, cmd_server_stop},
    {"server_status", Sync, kServer, cmd_server_status},
    {"server_open_folder", Sync, kServer, cmd_server_open_folder},
};

}  // namespace

// Exposes the whole table as a read-only span over kCommands, which lives for the whole run of the
// program.
std::span<const CommandSpec> command_table() { return kCommands; }

// A linear scan with an exact, case-sensitive match. An unknown name gives nullptr, which the
// caller must check before decoding.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : kCommands)
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace qv
