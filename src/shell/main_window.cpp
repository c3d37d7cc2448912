/*
 * Builds the single WebKit window. It creates a web context with its own data folders and page
 * scheme, then a view with a fresh content manager and settings. The view goes into an undecorated
 * GTK window. It connects the bridge, the window control and a navigation policy that keeps the
 * main frame on the app's origin. Optional automation lets WebDriver drive that same view, and
 * destroying the window quits the GTK loop.
 */
#include "shell/main_window.h"

#include <string>

#include "platform/data_paths.h"
#include "platform/launcher_environment.h"
#include "shell/page_scheme.h"

namespace qv::shell {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Requests for new windows, such as target=_blank links or window.open, are always refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Response and other decisions fall through to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Links to the web go through the checked opener; a dropped file would
  // otherwise replace the page with the file.
  if (!uri || !is_app_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Tells the WebDriver session the product name and its three version parts. Any window the session
// asks for is answered with the existing view, so tests drive the real page.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, kAppVersionParts[0], kAppVersionParts[1], kAppVersionParts[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer target) -> WebKitWebView* {
                     return WEBKIT_WEB_VIEW(target);
                   }),
                   view);
}

// Website data goes to the shell's data folder and cache to the user cache folder under the app
// identifier. This keeps them apart from other WebKit programs.
WebKitWebContext* create_context(const AppConfig& config) {
  std::string data_dir = shell_data_dir().string();
  std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier).string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // Only the local reference is dropped once the context has been built with the manager.
  g_object_unref(data);
  register_page_scheme(context, config);
  return context;
}

// The window and the view show the page's ground colour from the first frame,
// so the start is as dark as the page instead of flashing light grey and white.
// The page paints its whole surface opaque, so a see-through window would only
// show the desktop behind it until the first frame.
void paint_ground(GtkWidget* window, WebKitWebView* view) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #101513; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // The same ground as the CSS #101513, channel by channel; for example, 0x10 / 255 is about
  // 0.063.
  const GdkRGBA ground{0x10 / 255.0, 0x15 / 255.0, 0x13 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &ground);
}

}  // namespace

// With origin O, both "O" and "O/index.html" count, but "Oother" does not, because the prefix must
// end in "/".
bool is_app_uri(std::string_view uri) {
  std::string prefix = std::string(kPageOrigin) + "/";
  return uri == kPageOrigin || uri.starts_with(prefix);
}

MainWindow create_main_window(const AppConfig& config, bool automation, Bridge& bridge, GtkWindowControl& control,
                              AppContext& context) {
  WebKitWebContext* web_context = create_context(config);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  // Under automation, page console output goes to stdout, where the test driver can read it.
  if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // The content manager is fetched again from the view below, since the local reference is dropped
  // here.
  g_object_unref(content);
  if (automation) {
    // Automation must be enabled on the context before WebDriver starts a session.
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), view);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(kProductName).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  GdkGeometry limits{};
  limits.min_width = kWindowMinWidth;
  limits.min_height = kWindowMinHeight;
  // Only a minimum size is hinted; no maximum is set, so the window stays freely resizable.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // No system title bar; the page draws its own and moves the window through the window control.
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  paint_ground(window, view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // The bridge needs the view's content manager to register its message handler and inject its
  // script.
  bridge.attach(view, webkit_web_view_get_user_content_manager(view), context);
  control.attach(GTK_WINDOW(window), GTK_WIDGET(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // WebDriver closes the view; the window (and with it the loop) goes too.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // Destroying the window ends gtk_main, and with it run().
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The desktop's startup notification ends when this window shows.
  if (const char* startup_id = g_getenv(std::string(kHandedOverStartupId).c_str()))
    gtk_window_set_startup_id(GTK_WINDOW(window), startup_id);

  // The page loads from the app scheme, so every file comes from the embedded resources.
  std::string start = std::string(kPageOrigin) + "/index.html";
  webkit_web_view_load_uri(view, start.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  // Both pointers stay owned by GTK; the caller needs no cleanup.
  return MainWindow{window, view};
}

}  // namespace qv::shell
