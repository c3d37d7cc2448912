/*
 * Compiles the QUORVANE_RELAY_ORIGIN build setting in as the default relay origin.
 */
#include "auth/elyby_relay.h"

namespace qv::auth {

const std::string_view elyby_relay_origin = QUORVANE_RELAY_ORIGIN;

}  // namespace qv::auth
