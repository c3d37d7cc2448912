#pragma once

#include "core/app_error.h"
#include "launch/launch_request.h"
#include "launch/launch_services.h"

namespace qv {

// Starts the game as the page asks: swaps in the version's mod set or
// settles the game directory's content, checks the request and the installed
// version, loads the stored account, resolves the profile, obtains Java, sets
// up the skin, settles the session, builds the class path, natives and
// command line, and starts the game. Answers once the game runs; its output
// and end arrive later as events. A failure of the mod isolation or of the
// content settling is a Message error carrying that step's own text.
Result<void> launch_game(const LaunchOptions& options, const LaunchServices& services);

}  // namespace qv
