#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "java/discovery.h"

namespace qv {
inline void PrintTo(const JavaInstallation& java, std::ostream* out) { *out << java.path << " (" << java.major << ")"; }
}  // namespace qv

namespace qv::testing_support {

// A scratch folder removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-java-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A shell script standing in for a Java executable: it notes each start in
// `log` (when given), prints `version_line` to stderr and exits with `exit_code`.
inline void write_fake_java(const std::filesystem::path& path, const std::string& version_line, int exit_code = 0,
                            const std::filesystem::path& log = {}, bool hang = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream script(path);
  script << "#!/bin/sh\n";
  if (!log.empty()) script << "echo \"$0\" >> '" << log.string() << "'\n";
  script << "echo '" << version_line << "' >&2\n";
  if (hang) script << "sleep 60\n";
  script << "exit " << exit_code << "\n";
  script.close();
  ::chmod(path.c_str(), 0755);
}

inline std::string openjdk_line(const std::string& version) { return "openjdk version \"" + version + "\" 2024-01-16"; }

}  // namespace qv::testing_support
