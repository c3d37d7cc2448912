#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// The Java major a launch needs: the profile's `javaVersion.majorVersion`
// when it is a non-negative integer (its low 32 bits), else what the game
// version is known to need.
std::uint32_t launch_java_major(const Json& profile, std::string_view version_id);

// Every part between dots non-empty and made of ASCII letters, digits, "_"
// and "$".
bool is_valid_java_class_name(std::string_view text);

// The profile's `mainClass`: a Java class name of 1 to 512 bytes.
Result<std::string> launch_main_class(const Json& profile);

}  // namespace qv
