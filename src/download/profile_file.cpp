#include "download/profile_file.h"

namespace qv {

Result<std::string> profile_file_text(const Json& value) {
  try {
    // nlohmann::json keeps object members in a std::map, which orders keys bytewise.
    const nlohmann::json sorted(value);
    return sorted.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::json(error.what()));
  }
}

}  // namespace qv
