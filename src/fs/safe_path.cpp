#include "fs/safe_path.h"

#include <algorithm>

namespace qv {
namespace {

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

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
  if (text.find(':') != std::string_view::npos || has_control_character(text)) return false;
  if (is_separator(text.front())) return false;
  auto parts = split(text, is_separator);
  if (parts.front() == "." || parts.front() == "..") return false;
  return std::all_of(parts.begin() + 1, parts.end(),
                     [](std::string_view part) { return part.empty() || part == "."; });
}

bool is_safe_relative_path(std::string_view text) {
  if (text.empty() || text.front() == '/') return false;
  if (text.find_first_of(":\\") != std::string_view::npos || has_control_character(text)) return false;
  auto parts = split(text, [](char c) { return c == '/'; });
  if (parts.front() == ".") return false;
  return std::ranges::none_of(parts, [](std::string_view part) { return part == ".."; });
}

std::optional<SafeName> SafeName::parse(std::string_view text) {
  if (!is_safe_file_name(text)) return std::nullopt;
  auto end = std::ranges::find_if(text, is_separator);
  return SafeName(std::string(text.begin(), end));
}

std::optional<RelativePath> RelativePath::parse(std::string_view text) {
  if (!is_safe_relative_path(text)) return std::nullopt;
  std::vector<SafeName> names;
  for (auto part : split(text, [](char c) { return c == '/'; })) {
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

}  // namespace qv
