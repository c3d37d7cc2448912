#include "core/json.h"

namespace qv {

std::expected<std::string, std::string> to_sorted_pretty_json(const Json& value) {
  try {
    // nlohmann::json keeps object members in a std::map, which orders keys bytewise.
    const nlohmann::json sorted(value);
    return sorted.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace qv
