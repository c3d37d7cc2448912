/*
 * Splits an entry name on '/' and '\', counting depth so that a ".." climbing above the top
 * refuses the name, then joins the kept parts with '/'. For example, "a/./b//../c" becomes
 * "a/b/../c", while "a/../../x" is refused at its second "..".
 */
#include "archive/enclosed_name.h"

#include <cctype>
#include <vector>

namespace qv::archive {

std::optional<std::string> enclosed_name(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;

  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    std::string_view part = name.substr(start, i - start);
    start = i + 1;
    if (part.empty()) continue;
    if (part == ".") {
      if (parts.empty()) parts.push_back(part);
      continue;
    }
    if (part == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else {
      ++depth;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace qv::archive
