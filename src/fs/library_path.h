#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/platform.h"

namespace qv {

// "group:artifact:version[:classifier][@extension]" as the relative path of its
// artifact with '/' separators, or nothing when the coordinate is malformed.
std::optional<std::string> maven_library_path(std::string_view coordinate);

// The key of `classifiers` that holds this platform's natives of `library`:
// the library's own natives entry (with "${arch}" filled in) when present in
// `classifiers`, else the platform's fallback keys in order.
std::optional<std::string> native_classifier_key(const Json& library, const Json& classifiers,
                                                 const Platform& platform);

}  // namespace qv
