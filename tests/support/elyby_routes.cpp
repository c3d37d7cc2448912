/*
 * Builds the Ely.by and relay answers that tests serve through the test internet, from the shared
 * constants so a test can look for them in requests and files. The relay addresses join the
 * build's relay origin with the launcher's paths. route_elyby_browser_sign_in puts in place a
 * start answer and a status answer that already reports completion.
 */
#include "elyby_routes.h"

#include "auth/elyby_relay.h"

namespace qv::test {

std::string relay_address(std::string_view path) { return std::string(auth::elyby_relay_origin) + std::string(path); }
std::string relay_start_url() { return relay_address(auth::relay_start_path); }
// The status path ends in kRelaySessionId, the same id that started_session_answer hands out.
std::string relay_status_url() { return relay_address(std::string(auth::relay_status_path) + kRelaySessionId); }
std::string relay_refresh_url() { return relay_address(auth::relay_refresh_path); }

Json elyby_auth_answer() {
  return Json{{"accessToken", kElybyAccessToken},
              {"clientToken", "e3a2c6d8-0000-4000-8000-000000000000"},
              {"availableProfiles", Json::array({{{"id", kElybyProfileId}, {"name", kElybyName}}})},
              {"selectedProfile", {{"id", kElybyProfileId}, {"name", kElybyName}}}};
}

Route elyby_refusal(const std::string& message) {
  return Route::text(Json{{"error", "ForbiddenOperationException"}, {"errorMessage", message}}.dump(), 401);
}

Json started_session_answer() {
  return Json{{"authorization_url", kAuthorizationUrl},
              {"session_id", kRelaySessionId},
              {"poll_token", kRelayPollToken},
              {"expires_in", 600}};
}

Json relay_account(const std::string& access_token, const std::string& refresh_token) {
  return Json{{"type", "elyby"},
              {"uuid", kElybyProfileId},
              {"username", kElybyName},
              {"access_token", access_token},
              {"refresh_token", refresh_token},
              {"expires_at", 1'900'000'000},
              {"skin_url", std::string("https://skinsystem.ely.by/skins/") + kElybyName + ".png"},
              {"skin_source", "elyby"},
              {"authlib_injector_host", "https://account.ely.by/api/authlib-injector/"}};
}

Json complete_answer() { return Json{{"status", "complete"}, {"account", relay_account()}}; }

void route_elyby_browser_sign_in(TestInternet& internet) {
  internet.route(relay_start_url(), Route::text(started_session_answer().dump()));
  // A fixed route rather than a queued one, so the first poll and each later poll report the
  // sign-in complete.
  internet.route(relay_status_url(), Route::text(complete_answer().dump()));
}

}  // namespace qv::test
