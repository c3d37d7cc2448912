/*
 * Reads the two launch values a version profile supplies, the Java major and the main class: the
 * first has a fallback, the second is checked.
 */
#include "launch/profile_values.h"

#include <algorithm>

#include "core/json_access.h"
#include "java/required_major.h"

namespace qv {
namespace {

constexpr std::size_t kMaxMainClassBytes = 512;

bool is_class_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

}  // namespace

std::uint32_t launch_java_major(const Json& profile, std::string_view version_id) {
  const Json* major = json_at(profile, {"javaVersion", "majorVersion"});
  // Unsigned JSON numbers and signed ones at or above zero are accepted; a negative number, a
  // floating value such as 17.5 or a string falls back to what the version is known to need.
  const bool non_negative_integer =
      major != nullptr && (major->is_number_unsigned() || (major->is_number_integer() && major->get<std::int64_t>() >= 0));
  if (non_negative_integer) return static_cast<std::uint32_t>(major->get<std::uint64_t>());
  return required_java_major(version_id);
}

bool is_valid_java_class_name(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    // "net.minecraft.client.main.Main" passes part by part; "a..b", "a." and an empty text each
    // meet an empty part and fail.
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, dot - start);
    if (part.empty() || !std::ranges::all_of(part, is_class_name_byte)) return false;
    if (dot == text.size()) return true;
    start = dot + 1;
  }
}

Result<std::string> launch_main_class(const Json& profile) {
  const auto main_class = json_string_at(profile, {"mainClass"});
  if (!main_class) return fail(AppError::launch("Version metadata has no main class"));
  if (main_class->size() > kMaxMainClassBytes || !is_valid_java_class_name(*main_class)) {
    return fail(AppError::launch("Version metadata has an invalid main class"));
  }
  return *main_class;
}

}  // namespace qv
