#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "server/server_client.h"

namespace qv {

// Newest first: negative when `a` comes before `b`, zero when they count as
// equal. Each dot-separated piece counts as its unsigned 32-bit number (0 when
// it is none), and a longer list of pieces comes before its own start.
int compare_server_versions(std::string_view a, std::string_view b);

// The game versions a catalogue answer offers: Paper's "versions" groups in
// ascending name order, or Purpur's "versions" array; only texts that make a
// valid identifier with the platform, newest first, repeats next to each
// other dropped. A shape that does not fit gives none.
std::vector<std::string> catalogue_versions(std::string_view platform, const Json& catalogue);

// The versions of "paper" or "purpur" from their catalogue; an empty list
// without any request for every other platform.
std::expected<std::vector<std::string>, std::string> server_versions(std::string_view platform,
                                                                     const ServerClientSettings& settings = {});

}  // namespace qv
