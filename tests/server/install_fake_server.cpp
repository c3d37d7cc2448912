// install_fake_server GAME_DIR SERVER_ID: leaves the javac-built fake server
// where an imported server JAR lands, for tests that drive the launcher from
// outside.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "fake_server.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: install_fake_server GAME_DIR SERVER_ID\n", stderr);
    return 2;
  }
  try {
    qv::test::write_file(std::filesystem::path(argv[1]) / "servers" / argv[2] / "server.jar",
                         qv::test::fake_server_jar());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "install_fake_server: %s\n", error.what());
    return 1;
  }
  return 0;
}
