#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// What server_accept_eula writes as the whole of eula.txt.
inline constexpr std::string_view eula_acceptance_text = "# Accepted in Quorvane by the server owner\neula=true\n";

// True when some line, trimmed of Unicode white space, is exactly "eula=true".
bool eula_line_accepted(std::string_view text);

// Whether the server folder's eula.txt exists and accepts the EULA. A folder or
// link in its place is "Unsafe server file"; a file that cannot be read as
// UTF-8 text fails with the reader's text.
std::expected<bool, std::string> eula_accepted(int folder_fd);

// Writes the acceptance text into eula.txt unless it already accepts; the
// file is created or its content replaced in place.
std::expected<void, std::string> accept_eula(int folder_fd);

}  // namespace qv
