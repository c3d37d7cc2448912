#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

// The arguments of `launch_game` as the page sends them.
struct LaunchOptions {
  std::string version_id;
  std::string game_dir;
  // The account as the page lists it; only its `uuid` is read.
  Json account;
  std::uint32_t ram_mb = 0;
  std::string extra_jvm_args;
  std::optional<std::string> loader;
  std::optional<std::string> server;
  bool isolate_mods = false;
};

inline constexpr std::uint32_t kLeastLaunchRamMb = 512;

// The largest heap a launch may ask for on a machine with this much physical
// memory: the total less 512 MiB, at least 512 and at most 262144; 7680 when
// the total is unknown.
std::uint32_t launch_memory_bound_mb(std::optional<std::uint64_t> total_bytes);

// The checks the request must pass before any file is looked at: the version
// id, the loader name, the memory against `memory_bound_mb`, the length of
// the player's flags and the server address.
Result<void> check_launch_request(const LaunchOptions& options, std::uint32_t memory_bound_mb);

// The page's account `uuid`: a text in one of the standard UUID forms. The
// text as sent is the key into the account store.
Result<std::string> launch_account_uuid(const Json& account);

}  // namespace qv
