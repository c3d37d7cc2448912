#pragma once

#include "core/app_error.h"
#include "launch/launch_request.h"
#include "launch/launch_services.h"

namespace qv {

// Starts the game as the page asks: checks the request and the installed
// version, loads the stored account, resolves the profile, obtains Java, sets
// up the skin, settles the session, builds the class path, natives and
// command line, and starts the game. Answers once the game runs; its output
// and end arrive later as events. A failure of the mod isolation is a Message
// error carrying that step's own text.
Result<void> launch_game(const LaunchOptions& options, const LaunchServices& services);

}  // namespace qv
