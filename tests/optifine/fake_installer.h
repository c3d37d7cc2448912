#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

// What goes into a fake OptiFine installer JAR.
struct FakeInstaller {
  // The patcher class under this name; a bare class-file head of Java 8 unless set.
  std::string patcher_entry = "optifine/Patcher.class";
  std::optional<std::string> patcher_class;
  std::string metadata_entry = "net/optifine/Config.class";
  std::string metadata = "OptiFine_1.20.1_HD_U_I6 MC_VERSION=1.20.1";
  // More entries (name, content), in order: classes, nested launchwrappers, fillers.
  std::vector<std::pair<std::string, std::string>> entries;
  // Small entries added after the others, to reach an entry count.
  std::size_t filler_entries = 0;
  // The whole archive's size; a stored padding entry makes it up.
  std::size_t total_size = 120'000;
};

// The first 8 bytes of a class file of the given major version.
std::string class_file_head(std::uint16_t major);

// A JAR-like blob of `size` bytes starting with "PK", as a nested launchwrapper.
std::string fake_nested_jar(std::size_t size);

// The installer's bytes, exactly `total_size` long.
std::string build_fake_installer(const FakeInstaller& installer);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qv::test
