/*
 * Opens URIs through GIO's default-handler lookup, using a launch context stripped of the
 * launcher's own variables, and converts local paths to file URIs.
 */
#include "platform/opener.h"

#include <gio/gio.h>

#include <memory>

#include "platform/launcher_environment.h"

namespace qv {
namespace {

class GioOpener final : public Opener {
 public:
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    // The handler gets a child's environment, without the launcher's own settings.
    std::unique_ptr<GAppLaunchContext, decltype(&g_object_unref)> context(g_app_launch_context_new(), &g_object_unref);
    for (std::string_view name : kLauncherOwnVariables)
      g_app_launch_context_unsetenv(context.get(), std::string(name).c_str());
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &error)) return {};
    // A failure that set no GError still reports a message.
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected(std::move(text));
  }
};

}  // namespace

Opener& system_opener() {
  static GioOpener opener;
  return opener;
}

std::string file_uri(const std::filesystem::path& path) {
  std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
  // A path GLib cannot convert, such as a relative one, yields an empty string.
  return uri ? std::string(uri.get()) : std::string();
}

}  // namespace qv
