#include "launch/launch_services.h"

#include "auth/session_refresh.h"
#include "core/json_access.h"
#include "java/portable_runtime.h"
#include "launch/authlib_injector.h"
#include "mods/mod_isolation.h"
#include "storage/account_service.h"

namespace qv {
namespace {

// Only the record tells, for now, whether the account has a custom skin; the
// skin material itself is not touched yet.
Result<bool> record_has_custom_skin(const GameDir&, const Json& stored_account, std::string_view) {
  const Json* flag = json_at(stored_account, {"has_custom_skin"});
  return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

}  // namespace

LaunchServices launcher_launch_services(EventSink& events) {
  return LaunchServices{
      .events = events,
      .sync_isolated_mods = [](std::string_view game_dir,
                               std::string_view version_id) { return sync_isolated_mods(game_dir, version_id, true); },
      .load_accounts = [] { return load_accounts_with_tokens(); },
      .provide_java =
          [&events](const std::filesystem::path& game_dir, std::uint32_t major) {
            return ensure_portable_java(events, game_dir, major, PortableJavaSetup::for_platform(Platform::host()));
          },
      .set_up_skin = record_has_custom_skin,
      .settle_session =
          [](const Json& stored_account, const std::string& access_token) {
            return auth::settle_account_session(stored_account, access_token);
          },
      .provide_authlib_injector = [](const GameDir& game_dir) { return ensure_authlib_injector(game_dir); },
      .platform = Platform::host(),
  };
}

}  // namespace qv
