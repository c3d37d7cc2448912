#include "auth/elyby.h"
#include "auth/elyby_broker.h"
#include "commands/checked_link.h"
#include "commands/command_bodies.h"

namespace qv {

CommandResult cmd_elyby_login(const CommandArgs& args, AppContext&) {
  return to_command_result(auth::elyby_login(args.str("username"), args.str("password")));
}

CommandResult cmd_elyby_browser_login(const CommandArgs&, AppContext& context) {
  // The authorization page reaches the browser only through the same link check as
  // every other web link the launcher opens.
  auto open_page = [&context](const net::Url& page) -> std::expected<void, std::string> {
    auto link = official_elyby_link(page.text());
    if (!link) return std::unexpected("Only official Ely.by HTTPS links can be opened");
    return context.opener.open_uri(*link);
  };
  return to_command_result(auth::elyby_browser_login({.open_browser = open_page}));
}

}  // namespace qv
