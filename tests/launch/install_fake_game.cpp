// install_fake_game GAME_DIR VERSION_ID [--hold]: installs the fake game as
// that version, for tests that drive the launcher from outside.
#include <cstdio>
#include <exception>
#include <string_view>

#include "fake_game.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "--hold")) {
    std::fputs("usage: install_fake_game GAME_DIR VERSION_ID [--hold]\n", stderr);
    return 2;
  }
  try {
    qv::testing::install_fake_version(argv[1], {.id = argv[2], .hold = argc == 4});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "install_fake_game: %s\n", error.what());
    return 1;
  }
  return 0;
}
