#pragma once

#include <string>
#include <string_view>

namespace qv::net {

// The standard reason phrase of an HTTP status ("Not Found"); empty when it has none.
std::string_view reason_phrase(int status);

// "404 Not Found", or "599 <unknown status code>" when the status has no standard phrase.
std::string status_text(int status);

}  // namespace qv::net
