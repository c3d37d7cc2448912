#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The maximal runs of ASCII digits, in order.
std::vector<std::string> split_digit_runs(std::string_view text);

// The major version stated by `java -version` output or a runtime's version
// name: "1.8.0_392" gives 8, "17.0.9" gives 17.
std::optional<std::uint32_t> parse_java_version_output(std::string_view text);

}  // namespace qv
