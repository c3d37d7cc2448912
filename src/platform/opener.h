#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qv {

// Hands a URI to the desktop's default handler: a folder to the file manager,
// a web link to the browser. Never goes through a shell.
class Opener {
 public:
  virtual ~Opener() = default;
  // The handler's error text on failure.
  virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
};

// The desktop's opener (GIO).
Opener& system_opener();

// A local path as the file:// URI the opener takes.
std::string file_uri(const std::filesystem::path& path);

}  // namespace qv
