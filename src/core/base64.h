#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// Standard base64 (RFC 4648: "+" and "/", "=" padding, no line breaks).
std::string base64_encode(std::string_view bytes);

// The strict reverse of base64_encode: only the standard alphabet, the length a
// multiple of four, "=" only as the final padding, and unused bits of the last
// symbol zero, so every text has one decoding and every decoding one text.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace qv
