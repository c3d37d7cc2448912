/*
 * Runs the window program's whole process life. It builds the configuration on a large-stack
 * thread and waits for it. It then starts GTK, makes the long-lived bridge, window control,
 * dialogs and context, and opens the window. It ensures the data folder exists, runs the loop and
 * exits without running destructors.
 */
#include "shell/run.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/page_files.h"
#include "shell/setup_hook.h"
#include "shell/window_control.h"
#include "storage/account_removal.h"
#include "storage/skins/custom_skin.h"

namespace qv::shell {
namespace {

// 8 MiB = 8 × 1024 × 1024 = 8,388,608 bytes for the configuration thread's stack.
constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

// Uses _exit, so no atexit handlers or static destructors run on a failed start.
[[noreturn]] void fatal_stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  _exit(1);
}

// The result stays empty if the thread never stores one, and this is reported as "no result".
struct StartupJob {
  std::optional<Result<AppConfig>> config;
};

// The configuration is built on its own thread with a large stack, joined
// before the loop starts; the main thread does nothing meanwhile.
AppConfig build_config_on_startup_thread() {
  StartupJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t thread;
  // Setting the stack size and creating the thread both count as one start; if either fails, the
  // program stops.
  bool started = pthread_attr_setstacksize(&attributes, kStartupStackBytes) == 0 &&
                 pthread_create(
                     &thread, &attributes,
                     [](void* data) -> void* {
                       static_cast<StartupJob*>(data)->config = build_app_config(embedded_page_files());
                       return nullptr;
                     },
                     &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) fatal_stop("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  // Stops both when no result was stored and when building the configuration returned an error.
  if (!job.config || !*job.config)
    fatal_stop("the generated configuration failed during its creation: " +
               (job.config ? job.config->error().display() : std::string("no result")));
  return std::move(**job.config);
}

bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] == flag) return true;
  return false;
}

}  // namespace

void run(int argc, char** argv) {
  // Writing to a closed pipe then returns an error instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Automation (WebKitWebDriver) is on only when asked for on the command line.
  bool automation = has_flag(argc, argv, "--automation");
  // Static, so the configuration outlives the web context and the page scheme, which keep pointers
  // to it.
  static AppConfig config = build_config_on_startup_thread();
  // Removing an account clears its custom skin first.
  set_skin_cleanup(clear_custom_skin);

  g_set_prgname("quorvane");
  g_set_application_name(std::string(kProductName).c_str());
  if (!gtk_init_check(&argc, &argv)) fatal_stop("error while running the application: cannot open display");

  // Statics, because the window, its signal handlers and the commands keep pointers to them for
  // the whole loop.
  static Bridge bridge;
  static GtkWindowControl window_control;
  static GtkDialogs dialogs;
  static AppContext context{bridge, window_control, dialogs};
  // The returned handles are not needed; the window's signals tie its life to the loop.
  create_main_window(config, automation, bridge, window_control, context);

  // Runs after the window is built, and any failure stops the process before the loop starts.
  if (auto hook = setup_app_data_dir(); !hook)
    fatal_stop("Failed to setup app: error encountered during setup hook: " + hook.error());

  gtk_main();
  // Games and servers are separate processes; they keep running.
  std::fflush(stdout);
  // Skips static destructors while GTK and WebKit objects still hold pointers to the statics
  // above.
  _exit(0);
}

}  // namespace qv::shell
