/*
 * Turns Maven-style coordinates into relative artifact paths, and picks the natives classifier key
 * for the current platform from a library's JSON. maven_library_path splits and checks the
 * coordinate, then lets is_safe_relative_path judge the path it built; native_classifier_key only
 * answers keys that exist in the classifiers object.
 */
#include "fs/library_path.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "fs/safe_path.h"

namespace qv {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_coordinate_part(std::string_view part) {
  return !part.empty() && std::ranges::all_of(part, [](char c) {
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace

std::optional<std::string> maven_library_path(std::string_view coordinate) {
  std::string_view proper = coordinate;
  std::string_view extension = "jar";
  // Only the first '@' splits, so everything after it is the extension: "g:a:v@zip" gives "zip".
  if (auto at = coordinate.find('@'); at != std::string_view::npos) {
    proper = coordinate.substr(0, at);
    extension = coordinate.substr(at + 1);
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Running to i == size pushes the last part too; "a::v" gives an empty middle part, which is
  // refused below.
  for (std::size_t i = 0; i <= proper.size(); ++i) {
    if (i == proper.size() || proper[i] == ':') {
      parts.push_back(proper.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  if (!std::ranges::all_of(parts, is_coordinate_part)) return std::nullopt;
  if (extension.empty() || !std::ranges::all_of(extension, is_ascii_alnum)) return std::nullopt;

  const auto& artifact = parts[1];
  const auto& version = parts[2];
  // For "a.b:lib:1.0:natives" the name is "lib-1.0-natives.jar" and the path below becomes
  // "a/b/lib/1.0/lib-1.0-natives.jar".
  std::string file_name = parts.size() == 4
                              ? fmt::format("{}-{}-{}.{}", artifact, version, parts[3], extension)
                              : fmt::format("{}-{}.{}", artifact, version, extension);
  std::string group(parts[0]);
  std::ranges::replace(group, '.', '/');
  std::string path = fmt::format("{}/{}/{}/{}", group, artifact, version, file_name);
  // Parts may be "." or ".." because dots are allowed in them, so the built path needs this last
  // check.
  if (!is_safe_relative_path(path)) return std::nullopt;
  return path;
}

std::optional<std::string> native_classifier_key(const Json& library, const Json& classifiers,
                                                 const Platform& platform) {
  auto has_key = [&](const std::string& key) { return classifiers.is_object() && classifiers.contains(key); };
  if (library.is_object()) {
    auto natives = library.find("natives");
    if (natives != library.end() && natives->is_object()) {
      auto own = natives->find(std::string(platform.os_name));
      if (own != natives->end() && own->is_string()) {
        std::string key = own->get<std::string>();
        // Every "${arch}" (7 characters) is replaced, and the search resumes after the inserted
        // text, so "natives-windows-${arch}" with arch_bits "64" becomes "natives-windows-64".
        for (auto at = key.find("${arch}"); at != std::string::npos; at = key.find("${arch}", at)) {
          key.replace(at, 7, platform.arch_bits);
          at += platform.arch_bits.size();
        }
        if (has_key(key)) return key;
      }
    }
  }
  // Reached when the library has no string entry for this OS or its key is absent from
  // classifiers.
  for (auto fallback : platform.natives_classifier_fallbacks) {
    if (has_key(std::string(fallback))) return std::string(fallback);
  }
  return std::nullopt;
}

}  // namespace qv
