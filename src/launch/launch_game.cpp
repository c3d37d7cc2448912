/*
 * Carries a launch request from the content sync to a started game. launch_game first settles the
 * game content or syncs isolated mods. run_launch then checks the request, the installed folders
 * and the stored account, and resolves the profile and a Java. It sets up the skin and session,
 * collects the class path, prepares the per-launch folder with its natives, builds the command
 * line and calls start_game. Each step returns its error at once, so no later step runs after a
 * failure.
 */
#include "launch/launch_game.h"

#include <string_view>

#include "launch/classpath.h"
#include "launch/game_process.h"
#include "launch/launch_account.h"
#include "launch/launch_arguments.h"
#include "launch/launch_runtime.h"
#include "launch/natives.h"
#include "launch/profile_values.h"
#include "platform/system_memory.h"
#include "storage/account_list.h"
#include "storage/account_record.h"
#include "version/launch_profile.h"

namespace qv {
namespace {

// The version's folder and the shared libraries and assets must be there
// already: a launch never makes them.
Result<void> check_installed_folders(const GameDir& game_dir, std::string_view version_id) {
  // The version folder is checked before the shared ones, so its error is the one reported when
  // several are absent.
  const std::string_view version_folder[] = {"versions", version_id};
  if (auto found = ensure_child_dirs(game_dir.path(), version_folder, false); !found) return fail(found.error());
  for (std::string_view shared : {"libraries", "assets"}) {
    const std::string_view folder[] = {shared};
    if (auto found = ensure_child_dirs(game_dir.path(), folder, false); !found) return fail(found.error());
  }
  return {};
}

Result<Json> find_stored_account(const LaunchServices& services, const std::string& uuid) {
  auto accounts = services.load_accounts();
  if (!accounts) return fail(std::move(accounts.error()));
  auto stored = find_account_by_uuid(*accounts, uuid);
  // Errors from loading the list pass through unchanged. A uuid that no stored record has becomes
  // an Auth error.
  if (!stored) return fail(AppError::auth("Account is not stored in this launcher"));
  return std::move(*stored);
}

Result<void> run_launch(const LaunchOptions& options, const LaunchServices& services) {
  // 1-5: the request itself.
  if (auto checked = check_launch_request(options, launch_memory_bound_mb(total_physical_memory())); !checked)
    return checked;
  // 6-8: the game directory and the installed version's folders.
  auto game_dir = resolve_game_dir(options.game_dir, false);
  if (!game_dir) return fail(std::move(game_dir.error()));
  if (auto installed = check_installed_folders(*game_dir, options.version_id); !installed) return installed;
  // 9-10: the account as stored, tokens included.
  auto uuid = launch_account_uuid(options.account);
  if (!uuid) return fail(std::move(uuid.error()));
  auto stored = find_stored_account(services, *uuid);
  if (!stored) return fail(std::move(stored.error()));
  // 11-13: the profile and a Java for it.
  auto profile = resolve_launch_profile(game_dir->path(), options.version_id, options.loader);
  if (!profile) return fail(std::move(profile.error()));
  const std::uint32_t java_major = launch_java_major(*profile, options.version_id);
  auto java = services.provide_java(game_dir->path(), java_major);
  if (!java) return fail(std::move(java.error()));
  // 14-15: the stored record checked again; the skin material.
  auto account = read_launch_account(*stored);
  if (!account) return fail(std::move(account.error()));
  auto custom_skin = services.set_up_skin(*game_dir, *stored, options.version_id);
  if (!custom_skin) return fail(std::move(custom_skin.error()));
  SkinLabels labels{skin_label(*stored, *account, *custom_skin), std::string(model_label(*account))};
  // 16: the session.
  auto access_token = services.settle_session(*stored, stored_access_token(*stored));
  // The settled token goes into the command line and later into GameStart, so the output threads
  // can redact it.
  if (!access_token) return fail(std::move(access_token.error()));
  // 17: the class path.
  auto classpath = collect_classpath(*profile, *game_dir, options.version_id, services.platform);
  if (!classpath) return fail(std::move(classpath.error()));
  // 18-21: the per-launch folder, removed again if anything below fails.
  auto runtime = LaunchRuntime::create(*game_dir);
  // From here on, a failure returns with `runtime` still owned by this function. Only a successful
  // start_game takes over its folder.
  if (!runtime) return fail(std::move(runtime.error()));
  if (auto extracted = extract_natives(*profile, *game_dir, runtime->natives(), services.platform); !extracted)
    return extracted;
  // 22: the main class.
  auto main_class = launch_main_class(*profile);
  if (!main_class) return fail(std::move(main_class.error()));
  // 25: the agent of an Ely.by account.
  std::optional<std::string> agent_path;
  // Only "elyby" accounts get the agent. For any other account, `agent` stays empty and no
  // -javaagent flag is built.
  if (account->type == "elyby") {
    auto agent = services.provide_authlib_injector(*game_dir);
    if (!agent) return fail(std::move(agent.error()));
    agent_path = std::move(*agent);
  }
  // 23-31: the command line.
  const LaunchArgumentInputs inputs{
      .version_id = options.version_id,
      .java_major = java_major,
      .ram_mb = options.ram_mb,
      .account_type = account->type,
      .username = account->username,
      .uuid = account->uuid,
      .access_token = *access_token,
      .agent = agent_path ? std::optional(AgentJar{*agent_path, kElybyAuthlibInjectorApiRoot}) : std::nullopt,
      .extra_jvm_args = options.extra_jvm_args,
      .classpath = *classpath,
      .main_class = *main_class,
      .server = options.server,
  };
  // `inputs` holds views of the account, token and class path strings owned above. Those views are
  // no longer used once this returns owned strings, so the token can be moved afterwards.
  auto arguments = build_launch_arguments(*profile, *game_dir, runtime->folder(), inputs, services.platform);
  if (!arguments) return fail(std::move(arguments.error()));
  // 32: the game itself.
  return start_game(*game_dir, GameStart{*java, std::move(*arguments), std::move(*access_token), std::move(labels)},
                    *runtime, services.events);
}

}  // namespace

Result<void> launch_game(const LaunchOptions& options, const LaunchServices& services) {
  // Both take the content lock, so the game never starts on a half-done change.
  auto content = options.isolate_mods ? services.sync_isolated_mods(options.game_dir, options.version_id)
                                      : services.settle_game_content(options.game_dir);
  // A content error is turned into a Message error, and the launch does not start.
  if (!content) return fail(AppError::message(std::move(content.error())));
  return run_launch(options, services);
}

}  // namespace qv
