#pragma once

#include "core/app_error.h"
#include "core/json.h"
#include "fs/game_dir.h"
#include "launch/launch_folder.h"
#include "platform/platform.h"

namespace qv {

// Unpacks the native libraries (".dll", ".so", ".dylib" entries) of every
// library of `profile` whose classifiers hold natives for `platform` into the
// launch's natives folder, keeping each entry's folders. Writes only below
// `natives`: entry names stay inside it, files are created exclusively and
// no link is followed or replaced. Files already written stay after a failure.
Result<void> extract_natives(const Json& profile, const GameDir& game_dir, const HeldFolder& natives,
                             const Platform& platform);

}  // namespace qv
