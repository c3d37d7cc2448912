#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One plain file name: 1 to 255 bytes, no ':' and no control character; read
// with both separators, it is a single name, optionally followed by separators
// and "." parts ("a", "a/", "a/." pass; "a/b", "./a", "..", "." and "/a" fail).
bool is_safe_file_name(std::string_view text);

// A relative path of plain names with '/' separators: not empty, no ':', no
// '\', no control character, no leading '/', no ".." part and no leading "."
// part. Empty parts and later "." parts are allowed.
bool is_safe_relative_path(std::string_view text);

// A name that passed is_safe_file_name, kept without its trailing separators.
class SafeName {
 public:
  static std::optional<SafeName> parse(std::string_view text);
  const std::string& text() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  friend bool operator==(const SafeName&, const SafeName&) = default;

 private:
  explicit SafeName(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A path that passed is_safe_relative_path, kept as its plain parts. The
// empty path, made by the default constructor, is the folder itself.
class RelativePath {
 public:
  RelativePath() = default;
  static std::optional<RelativePath> parse(std::string_view text);
  const std::vector<SafeName>& parts() const { return parts_; }
  bool empty() const { return parts_.empty(); }
  // The parts joined with '/'.
  std::string text() const;
  // Every part but the last; the empty path stays empty.
  RelativePath parent() const;
  RelativePath operator/(const SafeName& name) const;
  RelativePath operator/(const RelativePath& below) const;
  friend bool operator==(const RelativePath&, const RelativePath&) = default;

 private:
  explicit RelativePath(std::vector<SafeName> parts) : parts_(std::move(parts)) {}
  std::vector<SafeName> parts_;
};

}  // namespace qv
