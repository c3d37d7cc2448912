/*
 * Builds the launcher's own LaunchServices by wrapping each subsystem in a lambda that only
 * forwards its arguments, so that launch_game can run on other services in tests. Only
 * provide_java holds state: it captures `events` by reference. The sink must therefore outlive the
 * returned services as well as the games they start.
 */
#include "launch/launch_services.h"

#include "auth/session_refresh.h"
#include "java/portable_runtime.h"
#include "launch/authlib_injector.h"
#include "mods/changes/content_settle.h"
#include "mods/isolation/mod_isolation.h"
#include "storage/account_service.h"
#include "storage/skin_setup/launch_skin.h"

namespace qv {

LaunchServices launcher_launch_services(EventSink& events) {
  return LaunchServices{
      .events = events,
      .sync_isolated_mods = [](std::string_view game_dir,
                               std::string_view version_id) { return sync_isolated_mods(game_dir, version_id, true); },
      .settle_game_content = [](std::string_view game_dir) { return settle_game_content(game_dir); },
      .load_accounts = [] { return load_accounts_with_tokens(); },
      .provide_java =
          [&events](const std::filesystem::path& game_dir, std::uint32_t major) {
            // The portable Java setup is chosen for the host platform at each call, and the
            // captured sink is passed through to it.
            return ensure_portable_java(events, game_dir, major, PortableJavaSetup::for_platform(Platform::host()));
          },
      .set_up_skin =
          [](const GameDir& game_dir, const Json& stored_account, std::string_view version_id) {
            return set_up_skin_for_launch(game_dir, stored_account, version_id);
          },
      .settle_session =
          [](const Json& stored_account, const std::string& access_token) {
            return auth::settle_account_session(stored_account, access_token);
          },
      .provide_authlib_injector = [](const GameDir& game_dir) { return ensure_authlib_injector(game_dir); },
      .platform = Platform::host(),
  };
}

}  // namespace qv
