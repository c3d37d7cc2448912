/*
 * Helpers for the version tests. TempTree makes a uniquely named scratch folder under the system
 * temp directory and writes files, JSON, sparse files and folders below it, creating parent
 * folders as needed and returning each full path. read_fixture and fixture_json load recorded
 * files from the directory named by QV_FIXTURES_DIR.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qv::testing {

// A scratch folder removed with everything below it when the test ends.
class TempTree {
 public:
  explicit TempTree(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / "qv-version-XXXXXX").string();
    // mkdtemp fills in the six X characters in place and creates the folder, so pattern must be a
    // writable copy.
    root_ = ::mkdtemp(pattern.data());
  }
  ~TempTree() {
    std::error_code ignored;
    // Errors are ignored because a destructor must not throw. remove_all deletes links themselves
    // rather than what they point to.
    std::filesystem::remove_all(root_, ignored);
  }
  // Copying is deleted so that only one object removes the folder.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

  std::filesystem::path write(std::string_view relative, std::string_view text) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps text byte for byte, which the exact-size profile tests need. The temporary
    // stream closes at the end of the statement, before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path write_json(std::string_view relative, const Json& value) const {
    return write(relative, value.dump(2));
  }
  // A file of `size` bytes without writing them (sparse).
  std::filesystem::path sized_file(std::string_view relative, std::uintmax_t size) const {
    const auto path = write(relative, "");
    // The empty file is extended, so sizes such as kClientJar need no data written.
    std::filesystem::resize_file(path, size);
    return path;
  }
  std::filesystem::path folder(std::string_view relative) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  std::filesystem::path root_;
};

inline std::string read_fixture(std::string_view relative) {
  std::ifstream in(std::filesystem::path(QV_FIXTURES_DIR) / relative, std::ios::binary);
  // Reads the whole file as raw bytes, so line endings and encoding are kept as recorded.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Json fixture_json(std::string_view relative) { return Json::parse(read_fixture(relative)); }

}  // namespace qv::testing
