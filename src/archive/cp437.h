#pragma once

#include <string>
#include <string_view>

namespace qv::archive {

// Entry names written without the UTF-8 flag are code page 437.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace qv::archive
