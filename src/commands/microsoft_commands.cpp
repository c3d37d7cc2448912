/*
 * Starts Microsoft's device-code sign-in and polls it with the page's device code, answering each
 * step's value or display text.
 */
#include "auth/microsoft_device_code.h"
#include "commands/command_bodies.h"

namespace qv {

CommandResult cmd_microsoft_start_auth(const CommandArgs&, AppContext&) {
  return to_command_result(auth::start_microsoft_sign_in());
}

CommandResult cmd_microsoft_poll_auth(const CommandArgs& args, AppContext&) {
  return to_command_result(auth::poll_microsoft_sign_in(args.str("deviceCode")));
}

}  // namespace qv
