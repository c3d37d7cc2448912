#include "mods/changes/content_lock.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "fs/temp_sibling.h"
#include "mods/changes/change_journal.h"
#include "mods/changes/interrupted_change.h"
#include "mods/install/install_scratch.h"
#include "mods/modpacks/modpack_registry.h"

namespace qv {
namespace {

constexpr std::string_view kStateFolder = ".quorvane";
constexpr std::string_view kLockFile = "content.lock";

// The game directories whose content lock a thread of this process holds.
struct HeldKeys {
  std::mutex mutex;
  std::condition_variable freed;
  std::set<std::string, std::less<>> keys;
};

HeldKeys& held_keys() {
  static HeldKeys held;
  return held;
}

void take_key(const std::string& key) {
  auto& held = held_keys();
  std::unique_lock lock(held.mutex);
  held.freed.wait(lock, [&] { return !held.keys.contains(key); });
  held.keys.insert(key);
}

void free_key(const std::string& key) {
  auto& held = held_keys();
  {
    std::lock_guard lock(held.mutex);
    held.keys.erase(key);
  }
  held.freed.notify_all();
}

std::unexpected<std::string> lock_failure(std::string_view reason) {
  return std::unexpected("Failed to lock game content: " + std::string(reason));
}

}  // namespace

ContentLock::ContentLock(GameDir game, std::string key) : game_(std::move(game)), key_(std::move(key)) {
  take_key(key_);
}

ContentLock::ContentLock(ContentLock&& other) noexcept
    : game_(other.game_),
      key_(std::move(other.key_)),
      holds_key_(std::exchange(other.holds_key_, false)),
      across_processes_(std::move(other.across_processes_)),
      root_(std::move(other.root_)),
      state_(std::move(other.state_)) {}

ContentLock::~ContentLock() {
  if (!holds_key_) return;
  // The file first, so that whoever takes the key next also finds the file free.
  across_processes_.reset();
  free_key(key_);
}

std::expected<ContentLock, std::string> lock_game_content(const GameDir& game) {
  ContentLock lock(game, game.path().string());
  auto root = hold_game_root(game);
  if (!root) return lock_failure(root.error().text);
  const RelativePath state_path = *RelativePath::parse(kStateFolder);
  auto state = game.open_dir(state_path, true);
  if (!state) return lock_failure(state.error().text);
  auto taken = lock_file_at(state->get(), *SafeName::parse(kLockFile));
  if (!taken) return lock_failure(taken.error().text);
  lock.across_processes_ = std::move(*taken);
  lock.root_ = std::move(*root);
  lock.state_ = HeldDir{game.path_of(state_path), std::move(*state)};

  if (auto settled = settle_interrupted_change(lock); !settled) return std::unexpected(std::move(settled.error()));
  remove_stale_temp_siblings(lock.state_.fd.get(), *SafeName::parse(kChangeJournalFile));
  remove_stale_install_scratch(lock.root_);
  remove_stale_registry_temps(lock.root_);
  return lock;
}

}  // namespace qv
