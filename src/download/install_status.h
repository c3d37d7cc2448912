#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qv {

// The step texts of an install, in the order a call sends them.
inline constexpr std::string_view status_fetching_metadata = "Fetching version metadata...";
inline constexpr std::string_view status_fetching_fabric = "Fetching Fabric metadata...";
inline std::string status_downloading_files(std::size_t count) { return fmt::format("Downloading {} files...", count); }
inline constexpr std::string_view status_complete = "Download complete!";

}  // namespace qv
