#pragma once

#include <gio/gio.h>

#include <span>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace qv::shell {

inline constexpr std::string_view kAppIdentifier = "com.tavisk.ferrowick";
inline constexpr std::string_view kProductName = "Quorvane";
inline constexpr std::string_view kAppVersion = "1.4.0";
inline constexpr int kAppVersionParts[3] = {1, 4, 0};

// The page is served from this scheme and host; it never leaves this origin.
inline constexpr std::string_view kPageScheme = "quorvane";
inline constexpr std::string_view kPageOrigin = "quorvane://localhost";

inline constexpr int kWindowWidth = 1000;
inline constexpr int kWindowHeight = 650;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 600;

// What the window is built from, fixed at build time except the script hashes,
// which are taken from the embedded modules once at start-up.
struct AppConfig {
  GResource* page_files = nullptr;
  std::string content_policy;
};

// The page's content policy with one "'sha256-...'" source per script module.
std::string content_policy(std::span<const std::string> script_hashes);

// The base64 SHA-256 of a module's text, CR LF read as LF.
std::string script_hash(std::string_view module_text);

// Checks the embedded page and builds the configuration.
Result<AppConfig> build_app_config(GResource* page_files);

}  // namespace qv::shell
