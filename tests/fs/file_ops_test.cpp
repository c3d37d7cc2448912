#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <thread>

#include "fs/atomic_write.h"
#include "fs/dir_ops.h"
#include "fs/remove_tree.h"
#include "fs/temp_file_guard.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("qv-fs-{}-{}", ::getpid(), counter_++);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  static inline int counter_ = 0;
};

TEST_F(FileOps, AtomicWriteReplacesAndLeavesNoSiblings) {
  const auto target = dir_ / "deep" / "profile.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir_ / "deep"), std::vector<std::string>{"profile.json"});
}

TEST_F(FileOps, AtomicWriteRefusesLinksAndDirectories) {
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
  fs::create_directories(dir_ / "target-dir");
  std::ofstream(dir_ / "outside.txt") << "keep";
  fs::create_symlink(dir_ / "outside.txt", dir_ / "link.txt");

  struct Case {
    fs::path target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dir_ / "target-dir", fmt::format("Download error: Refusing to replace non-regular file: {}", (dir_ / "target-dir").string())},
      {dir_ / "link.txt", fmt::format("Download error: Refusing to replace non-regular file: {}", (dir_ / "link.txt").string())},
      {dir_ / "linked" / "a.txt",
       fmt::format("Download error: Refusing to write through non-regular directory: {}", (dir_ / "linked").string())},
      {"relative.txt", "Download error: Invalid output path"},
  };
  for (const auto& c : cases) {
    auto written = write_file_atomic(c.target, "bytes");
    ASSERT_FALSE(written) << c.target;
    EXPECT_EQ(written.error().display(), c.error);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "target-dir"));
  EXPECT_TRUE(fs::is_empty(dir_ / "target-dir"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(read_file(dir_ / "outside.txt"), "keep");
  EXPECT_TRUE(fs::is_empty(dir_ / "real"));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"link.txt", "linked", "outside.txt", "real", "target-dir"}));
}

// A reader polling the file during many replacements always finds it whole.
TEST_F(FileOps, AtomicWriteTargetIsNeverMissing) {
  const auto target = dir_ / "index.json";
  const std::string first(4096, 'a'), second(8192, 'b');
  ASSERT_TRUE(write_file_atomic(target, first));
  std::atomic<bool> done = false;
  std::atomic<int> bad_reads = 0;
  std::thread reader([&] {
    while (!done) {
      auto content = read_file(target);
      if (content != first && content != second) ++bad_reads;
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(write_file_atomic(target, i % 2 ? first : second));
  done = true;
  reader.join();
  EXPECT_EQ(bad_reads, 0);
}

TEST_F(FileOps, TempFileGuardDeletesUnlessDisarmed) {
  std::ofstream(dir_ / "armed.tmp") << "x";
  std::ofstream(dir_ / "placed.tmp") << "x";
  {
    TempFileGuard armed(dir_ / "armed.tmp");
    TempFileGuard placed(dir_ / "placed.tmp");
    placed.armed = false;
    TempFileGuard never_created(dir_ / "missing.tmp");
  }
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"placed.tmp"});
}

TEST_F(FileOps, RemoveTreeNeverFollowsLinks) {
  fs::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside" / "keep.txt") << "keep";
  fs::create_directories(dir_ / "tree" / "a" / "b");
  std::ofstream(dir_ / "tree" / "a" / "b" / "f.txt") << "x";
  fs::create_directory_symlink(dir_ / "outside", dir_ / "tree" / "a" / "link");
  fs::create_symlink(dir_ / "outside" / "keep.txt", dir_ / "tree" / "file-link");

  ASSERT_TRUE(remove_tree(dir_ / "tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "tree")));
  EXPECT_EQ(read_file(dir_ / "outside" / "keep.txt"), "keep");
  EXPECT_TRUE(remove_tree(dir_ / "tree")) << "an absent tree counts as removed";
}

TEST_F(FileOps, DescriptorWalksCreateAndRefuse) {
  auto base = open_directory(dir_);
  ASSERT_TRUE(base);
  auto made = open_subdirectory(base->get(), *RelativePath::parse("x/y/z"), true);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(dir_ / "x" / "y" / "z"));

  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "x" / "jump");
  auto through_link = open_subdirectory(base->get(), *RelativePath::parse("x/jump/new"), true);
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().display(), "IO error: Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  EXPECT_FALSE(open_directory(dir_ / "x" / "jump"));

  auto name = *SafeName::parse("file.txt");
  auto created = create_file_exclusive(made->get(), name);
  ASSERT_TRUE(created);
  auto again = create_file_exclusive(made->get(), name);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "IO error: File exists (os error 17)");

  std::ofstream(dir_ / "x" / "y" / "z" / "other.txt") << "other";
  auto moved = rename_noreplace(made->get(), *SafeName::parse("other.txt"), made->get(), name);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().display(), "IO error: File exists (os error 17)");
  ASSERT_TRUE(rename_noreplace(made->get(), *SafeName::parse("other.txt"), made->get(), *SafeName::parse("new.txt")));
  EXPECT_EQ(read_file(dir_ / "x" / "y" / "z" / "new.txt"), "other");

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(*entry_kind(dir_ / "fifo"), EntryKind::Other);
  EXPECT_FALSE(open_file_for_reading(base->get(), *SafeName::parse("fifo")));
}

}  // namespace
}  // namespace qv
