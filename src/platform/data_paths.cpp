/*
 * Derives the user data folder from GLib and places the shell's and launcher's folders as fixed
 * subfolders beneath it.
 */
#include "platform/data_paths.h"

#include <glib.h>

namespace qv {

std::filesystem::path user_data_dir() { return g_get_user_data_dir(); }

std::filesystem::path shell_data_dir() { return user_data_dir() / "com.tavisk.ferrowick"; }

std::filesystem::path launcher_data_dir() { return user_data_dir() / "Ferrowick"; }

}  // namespace qv
