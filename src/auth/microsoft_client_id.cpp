/*
 * Defines the Microsoft client id from MICROSOFT_CLIENT_ID, and the build fails unless it is
 * exactly 16 hexadecimal digits in either letter case.
 */
#include <algorithm>

#include "auth/microsoft_services.h"

namespace qv::auth {

namespace {
constexpr std::string_view kClientId = MICROSOFT_CLIENT_ID;
static_assert(kClientId.size() == 16 && std::ranges::all_of(kClientId, [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
              }),
              "MICROSOFT_CLIENT_ID must be 16 hexadecimal digits");
}  // namespace

const std::string_view microsoft_client_id = kClientId;

}  // namespace qv::auth
