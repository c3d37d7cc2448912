#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "test_internet.h"

namespace qv::test {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
Json fixture_document(const std::string& relative);

// A scratch folder removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An installer JAR whose main class is the fake installer, following the lines
// of `behaviour` ("stderr TEXT", "flood BYTES", "patch RELATIVE-PATH",
// "profiles-rewrite", "profiles-replace", "profiles-directory", "kill SIGNAL",
// "exit CODE"), with `documents` (name, text) at its root. Stored entries, and
// larger than a complete-looking client needs to be.
std::string installer_jar(const std::string& behaviour,
                          const std::vector<std::pair<std::string, std::string>>& documents);

// A `java` of `major` in the game directory's portable runtime folder: it
// answers -version as that major and runs everything else on the system's JDK.
void plant_java(const std::filesystem::path& game_dir, std::uint32_t major);

// Serves every downloadable library of a loader document as a generated body and
// rewrites its digest and size to match; answers the game-directory-relative
// paths of the files the install should leave.
std::vector<std::string> serve_loader_libraries(TestInternet& internet, Json& document);

// A small vanilla version with one library and a one-object asset index, served;
// answers its metadata URL.
std::string serve_small_version(TestInternet& internet, const std::string& id, std::uint32_t java_major);

}  // namespace qv::test
