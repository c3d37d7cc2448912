#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace qv::shell {

// The embedded page files (built from web/ into the program).
GResource* embedded_page_files();

// The key of the file that answers a request path: the path itself, then with
// ".html", then followed by "/index.html", and "/index.html" when none exists.
std::string resolve_page_key(std::string_view request_path, const std::function<bool(const std::string&)>& exists);

// The content type served for a key, by its extension.
std::string_view page_content_type(std::string_view key);

bool page_file_exists(GResource* files, const std::string& key);
Result<std::string> read_page_file(GResource* files, const std::string& key);

// Keys of the files directly in one folder ("/js/"), sorted.
std::vector<std::string> page_file_keys(GResource* files, const std::string& folder);

}  // namespace qv::shell
