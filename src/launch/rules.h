#pragma once

#include "core/json.h"
#include "platform/platform.h"

namespace qv {

// Whether a library entry of a version profile applies on `platform`. Pure:
// reads only `rules` and never fails.
bool library_rules_allow(const Json& entry, const Platform& platform);

// The same for an object argument of `arguments.jvm` or `arguments.game`; the
// launcher enables no optional feature, so a rule asking for one never applies.
bool argument_rules_allow(const Json& entry, const Platform& platform);

}  // namespace qv
