#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "fs/game_dir.h"
#include "platform/platform.h"

namespace qv {

// What a launch asks of the rest of the launcher. The launcher's own are
// made by launcher_launch_services; tests put their own in.
struct LaunchServices {
  // Receives the launch's events; must outlive every game it starts.
  EventSink& events;
  // Before anything else when the player isolates mods: makes `mods` hold the
  // version's own mod set. Its failure text reaches the page unchanged.
  std::function<std::expected<void, std::string>(std::string_view game_dir, std::string_view version_id)>
      sync_isolated_mods;
  // Before anything else when the player does not: settles the game
  // directory's content, so that no half-done change meets the game. Its
  // failure text reaches the page unchanged.
  std::function<std::expected<void, std::string>(std::string_view game_dir)> settle_game_content;
  // The stored account records with their tokens.
  std::function<Result<Json>()> load_accounts;
  // A Java executable of exactly that major, downloaded when needed.
  std::function<Result<std::string>(const std::filesystem::path& game_dir, std::uint32_t major)> provide_java;
  // Puts the offline account's custom skin into the game directory, or takes
  // the launcher's skin material out of it for every other launch; answers
  // whether the account has a custom skin.
  std::function<Result<bool>(const GameDir& game_dir, const Json& stored_account, std::string_view version_id)>
      set_up_skin;
  // Renews or validates the account's session; the access token the game gets.
  std::function<Result<std::string>(const Json& stored_account, const std::string& access_token)> settle_session;
  // The authlib-injector JAR of an Ely.by launch; its path.
  std::function<Result<std::string>(const GameDir& game_dir)> provide_authlib_injector;
  const Platform& platform;
};

// The launcher's own services for a launch whose events go to `events`.
LaunchServices launcher_launch_services(EventSink& events);

}  // namespace qv
