#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qv::testing {

// The file a holding fake game waits for, in its working folder (the game
// directory), and the one it leaves there once released.
inline constexpr std::string_view kFakeGameRelease = "fake-game-release";
inline constexpr std::string_view kFakeGameFinished = "fake-game-finished";

// A version whose main class is the javac-built fake game
// (java/net/minecraft/client/main/Main.java) and whose libraries are two
// small generated JARs.
struct FakeVersion {
  std::string id = "fake-1.0";
  std::uint32_t java_major = 17;
  int exit_code = 0;
  // Wait for kFakeGameRelease before ending.
  bool hold = false;
};

// The version profile as the install leaves it.
Json fake_version_profile(const FakeVersion& version);

// Installs the version into `game_dir` as the install would: its profile and
// client JAR, the libraries, an asset index and the logging configuration.
void install_fake_version(const std::filesystem::path& game_dir, const FakeVersion& version);

// The library paths of the fake version, below `libraries`.
inline constexpr std::string_view kFakeLibraryPaths[] = {"org/example/alpha/1.0/alpha-1.0.jar",
                                                         "org/example/beta/2.0/beta-2.0.jar"};

// A Java agent JAR (java/fake/Agent.java) padded to `size` bytes or more, that
// prints "agent loaded: " and its argument; the fake game then reports that
// argument as "agent: " ("agent: none" without the agent).
std::string fake_agent_jar(std::size_t size = 60000);

}  // namespace qv::testing
