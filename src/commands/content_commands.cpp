/*
 * Bodies for the content commands. Each pulls its keys from CommandArgs and calls the matching
 * list, toggle, delete or download function. An error becomes the command's failure text, and a
 * result becomes JSON.
 */
#include "commands/command_bodies.h"
#include "mods/install/content_client.h"
#include "mods/install/content_download.h"
#include "mods/items/content_delete.h"
#include "mods/items/content_listing.h"
#include "mods/items/content_toggle.h"

namespace qv {

CommandResult cmd_list_mods(const CommandArgs& args, AppContext&) {
  auto rows = list_mods(args.str("gameDir"), args.opt_str("subfolder"), args.opt_str("contentType"));
  if (!rows) return std::unexpected(std::move(rows.error()));
  Json answer = Json::array();
  // Each listed row becomes one JSON object through content_item_json; an empty listing gives [].
  for (const auto& row : *rows) answer.push_back(content_item_json(row));
  return answer;
}

CommandResult cmd_toggle_mod(const CommandArgs& args, AppContext&) {
  auto enabled = toggle_mod(args.str("gameDir"), args.str("filename"), args.opt_str("subfolder"),
                            args.opt_str("contentType"));
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  return Json(*enabled);
}

CommandResult cmd_toggle_all_mods(const CommandArgs& args, AppContext&) {
  // toggle_all_mods takes contentType before subfolder, the reverse of the other calls here. Both
  // are optional strings, so swapping them would compile and pass one as the other.
  auto count = toggle_all_mods(args.str("gameDir"), args.opt_str("contentType"), args.opt_str("subfolder"),
                               args.boolean("enable"));
  if (!count) return std::unexpected(std::move(count.error()));
  return Json(*count);
}

CommandResult cmd_delete_mod(const CommandArgs& args, AppContext&) {
  auto deleted = delete_mod(args.str("gameDir"), args.str("filename"), args.opt_str("subfolder"),
                            args.opt_str("contentType"));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return Json(nullptr);
}

CommandResult cmd_download_mod_file(const CommandArgs& args, AppContext& context) {
  const ContentDownloadRequest request{
      .operation_id = args.opt_str("operationId"),
      .game_dir = args.str("gameDir"),
      .url = args.str("url"),
      .filename = args.str("filename"),
      .subfolder = args.opt_str("subfolder"),
      .content_type = args.opt_str("contentType"),
  };
  // The request's operationId may be absent; the context's event sink and the content client
  // settings go along with it.
  auto installed = download_mod_file(request, context.events, content_client_config());
  if (!installed) return std::unexpected(std::move(installed.error()));
  return Json(nullptr);
}

}  // namespace qv
