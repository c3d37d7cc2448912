#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "net/http_client.h"
#include "version/optifine_launchwrapper.h"
#include "version/optifine_names.h"

namespace qv {

// What the install needs from the layers above it: progress to the page and Java.
struct OptiFineServices {
  // `download-status` with a step text.
  std::function<void(std::string_view status)> status;
  // `optifine-stage` {"stage": "patching"}, right before the patcher starts.
  std::function<void()> patching;
  // The Java feature version a game version needs.
  std::function<std::uint32_t(std::string_view version_id)> required_java_major;
  // An installed Java of at least `minimum`, nearest `preferred`, or nothing.
  std::function<std::optional<std::string>(const std::filesystem::path& game_dir, std::uint32_t minimum,
                                           std::uint32_t preferred)>
      find_java;
  // A Java of exactly `major`, downloaded when needed.
  std::function<Result<std::string>(const std::filesystem::path& game_dir, std::uint32_t major)> provide_java;
};

struct OptiFineInstallSettings {
  net::ClientConfig site_client;
  MojangLaunchwrapperSource mojang_launchwrapper;
  std::chrono::milliseconds patcher_timeout{300'000};
  std::size_t patcher_output_cap = 8 * 1024 * 1024;

  static OptiFineInstallSettings standard();
};

// Adds OptiFine to the installed vanilla version `version_id` of the game directory:
// fetches the official installer, checks it, runs its patcher and writes
// `optifine.json`. A failure leaves no installer, temporary folder or OptiFine
// library JAR of this install behind.
TextResult<void> install_optifine(std::string_view game_dir_text, std::string_view version_id,
                                  const OptiFineServices& services, const OptiFineInstallSettings& settings);

}  // namespace qv
