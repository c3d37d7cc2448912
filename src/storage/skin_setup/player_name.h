#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// A Minecraft user name as the skin set-up takes it: 2 to 16 bytes of ASCII
// letters, digits and "_", kept exactly as given. Names files of the game
// directory, so nothing else passes.
class PlayerName {
 public:
  const std::string& text() const { return text_; }

 private:
  friend std::expected<PlayerName, std::string> validate_player_name(std::string_view text);
  explicit PlayerName(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// "Invalid Minecraft username" for anything else.
std::expected<PlayerName, std::string> validate_player_name(std::string_view text);

}  // namespace qv
