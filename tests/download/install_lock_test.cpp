#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <thread>

#include "download/install_lock.h"

namespace qv {
namespace {

constexpr const char* busy = "Download error: Another Minecraft version is already being installed in this game directory";

// An install that fails after taking the lock, as any later step might.
Result<void> failing_install(const std::string& key) {
  auto lock = acquire_install_lock(key);
  if (!lock) return fail(lock.error());
  return fail(AppError::download("step failed"));
}

TEST(InstallLock, SecondInstallOfOneFolderIsRefusedUntilTheFirstEnds) {
  const std::string key = "C:\\Users\\Player\\AppData\\Roaming\\.minecraft";
  std::promise<void> held, finish;
  std::thread first([&] {
    auto lock = acquire_install_lock(key);
    ASSERT_TRUE(lock);
    held.set_value();
    finish.get_future().wait();
  });
  held.get_future().wait();

  auto second = acquire_install_lock(key);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), busy);
  // Keys are compared byte for byte: another spelling is another folder.
  EXPECT_TRUE(acquire_install_lock("c:\\users\\player\\appdata\\roaming\\.minecraft"));
  EXPECT_TRUE(acquire_install_lock("D:\\Games\\.minecraft"));

  finish.set_value();
  first.join();
  EXPECT_TRUE(acquire_install_lock(key));
}

TEST(InstallLock, EveryExitPathFreesTheKey) {
  const std::string key = "/home/player/.minecraft";
  EXPECT_EQ(failing_install(key).error().display(), "Download error: step failed");
  EXPECT_EQ(failing_install(key).error().display(), "Download error: step failed");

  std::optional<InstallLockGuard> moved;
  {
    auto lock = acquire_install_lock(key);
    ASSERT_TRUE(lock);
    moved.emplace(std::move(*lock));
  }
  EXPECT_EQ(acquire_install_lock(key).error().display(), busy) << "a moved guard still holds the key";
  moved.reset();

  try {
    auto lock = acquire_install_lock(key);
    throw std::runtime_error("task dropped");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(acquire_install_lock(key));
}

TEST(DirectoryGuard, RemovesItsTreeUnlessHandedOn) {
  namespace fs = std::filesystem;
  const auto base = fs::temp_directory_path() / fmt::format("qv-dirguard-{}", ::getpid());
  fs::create_directories(base / "launch" / "natives");
  fs::create_directories(base / "kept");
  std::ofstream(base / "launch" / "natives" / "lib.so") << "x";
  fs::create_directory_symlink(base / "kept", base / "launch" / "link");
  std::ofstream(base / "kept" / "data") << "x";
  { DirectoryGuard guard(base / "launch"); }
  EXPECT_FALSE(fs::exists(base / "launch"));
  EXPECT_TRUE(fs::exists(base / "kept" / "data"));
  { DirectoryGuard already_gone(base / "launch"); }
  {
    DirectoryGuard handed_on(base / "kept");
    EXPECT_EQ(handed_on.release(), base / "kept");
  }
  EXPECT_TRUE(fs::exists(base / "kept" / "data"));
  fs::remove_all(base);
}

}  // namespace
}  // namespace qv
