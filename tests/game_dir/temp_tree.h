#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
// Its path is canonical, so results can be compared with it as they are.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-gamedir-XXXXXX").string();
    root_ = std::filesystem::canonical(::mkdtemp(pattern.data()));
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path dir(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
    return root_ / relative;
  }
  std::filesystem::path file(const std::string& relative) const {
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
    return root_ / relative;
  }
  std::filesystem::path link(const std::string& relative, const std::filesystem::path& target) const {
    std::filesystem::create_directory_symlink(target, root_ / relative);
    return root_ / relative;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace qv::testing
