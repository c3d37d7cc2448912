#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// Puts the mod set of `version_id` into "mods" before that version starts.
// The jar files now in "mods" are saved, as verified copies, into the set
// that the marker "mods/.active_version" names (the target's own set when
// there is no marker); "mods" then holds the target set's enabled jar files,
// and the marker names the target. Other files of "mods" are never touched,
// and "mods" loses only the swap's own copies: a jar put there during the call
// stays, and no copy replaces a file already there. On a failure "mods" is put
// back from a copy taken first, and the marker keeps the previous version.
// Does nothing when `isolate` is false or the id is blank. Called first thing
// by a launch with per-version mod sets on.
std::expected<void, std::string> sync_isolated_mods(std::string_view game_dir, std::string_view version_id,
                                                    bool isolate);

}  // namespace qv
