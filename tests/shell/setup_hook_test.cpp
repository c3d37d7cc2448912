/*
 * Checks that create_dir_all builds a nested folder with all its missing parents, accepts a folder
 * that already exists, and refuses a path that a plain file occupies or lies below, reporting the
 * system error text followed by its number.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "shell/setup_hook.h"

namespace qv::shell {
namespace {

TEST(SetupHook, CreatesTheFolderWithParentsAndRefusesAFileInItsPlace) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-setup-XXXXXX").string();
  std::filesystem::path root = ::mkdtemp(pattern.data());
  auto nested = root / "a" / "b" / "com.tavisk.ferrowick";
  EXPECT_TRUE(create_dir_all(nested));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_TRUE(create_dir_all(nested));  // an existing folder is fine

  std::ofstream(root / "file") << "x";
  auto refused = create_dir_all(root / "file");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "File exists (os error 17)");
  // When the file is a parent component, the error is not-a-directory rather than file-exists.
  auto below_file = create_dir_all(root / "file" / "x");
  ASSERT_FALSE(below_file);
  EXPECT_EQ(below_file.error(), "Not a directory (os error 20)");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qv::shell
