#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace qv {

// Failures of the OptiFine install are the plain texts the page shows.
template <class T>
using TextResult = std::expected<T, std::string>;

// The OptiFine version of an installer file name ("[preview_]OptiFine_{mc}_{edition}.jar"):
// the game version, "_" and the edition. A full path is accepted; only its last
// component is read.
TextResult<std::string> parse_optifine_installer_name(std::string_view name, std::string_view minecraft_version);

// The installer file name the downloads list offers for the game version: the first
// valid release of its section, else its first preview.
TextResult<std::string> find_optifine_installer_link(std::string_view page, std::string_view minecraft_version);

// The 32-digit download token of the link page's link to the installer.
TextResult<std::string> extract_optifine_download_token(std::string_view page, std::string_view installer_name);

// The hexadecimal digits at the start of the text, at most `limit` of them.
std::string_view leading_hex_digits(std::string_view text, std::size_t limit);

}  // namespace qv
