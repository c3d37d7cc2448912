/*
 * Checks names and relative paths and turns them into SafeName and RelativePath values. Each parse
 * runs its check first and builds the value only after it passes, so every SafeName and
 * RelativePath holds text that passed. A RelativePath is a list of SafeNames. text, parent and the
 * two / operators rebuild it from that list and do not check again.
 */
#include "fs/safe_path.h"

#include <algorithm>

#include "core/unicode_text.h"

namespace qv {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Cuts at every byte that is_split accepts and keeps empty pieces. So "a//b/" gives "a", "", "b",
// "", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, auto is_split) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_split(text[i])) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

bool is_safe_file_name(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  if (text.find(':') != std::string_view::npos || contains_control_character(text)) return false;
  if (is_separator(text.front())) return false;
  auto parts = split(text, is_separator);
  if (parts.front() == "." || parts.front() == "..") return false;
  return std::all_of(parts.begin() + 1, parts.end(),
                     [](std::string_view part) { return part.empty() || part == "."; });
}

bool is_safe_relative_path(std::string_view text) {
  if (text.empty() || text.front() == '/') return false;
  if (text.find_first_of(":\\") != std::string_view::npos || contains_control_character(text)) return false;
  auto parts = split(text, [](char c) { return c == '/'; });
  if (parts.front() == ".") return false;
  return std::ranges::none_of(parts, [](std::string_view part) { return part == ".."; });
}

std::optional<SafeName> SafeName::parse(std::string_view text) {
  if (!is_safe_file_name(text)) return std::nullopt;
  // The kept name stops at the first separator, so "a/." is stored as "a".
  auto end = std::ranges::find_if(text, is_separator);
  return SafeName(std::string(text.begin(), end));
}

std::optional<RelativePath> RelativePath::parse(std::string_view text) {
  if (!is_safe_relative_path(text)) return std::nullopt;
  std::vector<SafeName> names;
  for (auto part : split(text, [](char c) { return c == '/'; })) {
    // Parts skipped here never reach SafeName::parse, which would reject "." and the empty name.
    // So "a//./b" becomes the two parts "a" and "b".
    if (part.empty() || part == ".") continue;
    auto name = SafeName::parse(part);
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
  }
  return RelativePath(std::move(names));
}

std::string RelativePath::text() const {
  std::string out;
  for (const auto& part : parts_) {
    if (!out.empty()) out += '/';
    out += part.text();
  }
  return out;
}

RelativePath RelativePath::parent() const {
  if (parts_.empty()) return {};
  return RelativePath(std::vector<SafeName>(parts_.begin(), parts_.end() - 1));
}

RelativePath RelativePath::operator/(const SafeName& name) const {
  std::vector<SafeName> parts = parts_;
  parts.push_back(name);
  return RelativePath(std::move(parts));
}

RelativePath RelativePath::operator/(const RelativePath& below) const {
  std::vector<SafeName> parts = parts_;
  parts.insert(parts.end(), below.parts_.begin(), below.parts_.end());
  return RelativePath(std::move(parts));
}

}  // namespace qv
