#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A path text from outside (the page, a dialog's start folder) that can reach
// the file system as written: it holds no NUL, which would cut the path short,
// and no other control character. Nothing else is checked; the commands that
// take one apply their own rules on top.
class PathText {
 public:
  static std::optional<PathText> parse(std::string_view text);

  const std::string& text() const { return text_; }
  const char* c_str() const { return text_.c_str(); }

 private:
  explicit PathText(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace qv
