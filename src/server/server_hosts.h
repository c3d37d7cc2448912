#pragma once

#include <array>
#include <string_view>

namespace qv {

// The hosts of the server services, settings of the build.
inline constexpr std::string_view paper_api_host = "api.papermc.io";
inline constexpr std::string_view paper_catalogue_host = "fill.papermc.io";  // versions and builds lists
inline constexpr std::string_view paper_file_host = "fill-data.papermc.io";  // build files
inline constexpr std::string_view purpur_api_host = "api.purpurmc.org";      // catalogue and downloads

// Every request and redirect of the server client stays on these.
inline constexpr std::array<std::string_view, 4> server_hosts = {paper_api_host, paper_catalogue_host,
                                                                 paper_file_host, purpur_api_host};
// Where a Paper build file may come from.
inline constexpr std::array<std::string_view, 3> paper_download_hosts = {paper_api_host, paper_catalogue_host,
                                                                         paper_file_host};
// Where a Purpur server file may come from.
inline constexpr std::array<std::string_view, 1> purpur_download_hosts = {purpur_api_host};

}  // namespace qv
