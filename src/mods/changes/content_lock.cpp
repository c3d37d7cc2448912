#include "mods/changes/content_lock.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

#include "fs/dir_ops.h"
#include "fs/temp_sibling.h"
#include "mods/bounded_read.h"
#include "mods/changes/change_journal.h"
#include "mods/changes/interrupted_change.h"
#include "mods/install/install_scratch.h"
#include "mods/install/plain_install.h"
#include "mods/modpacks/modpack_registry.h"
#include "platform/process_mark.h"

namespace qv {
namespace {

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

// Whether the key was taken before the wait's deadline.
bool take_key(const std::string& key, ContentWait& wait) {
  auto& held = held_keys();
  std::unique_lock lock(held.mutex);
  if (held.keys.contains(key)) {
    lock.unlock();
    wait.begin();
    lock.lock();
    if (!held.freed.wait_until(lock, wait.deadline(), [&] { return !held.keys.contains(key); })) return false;
  }
  held.keys.insert(key);
  return true;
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

const SafeName& lock_file_name() {
  static const SafeName name = *SafeName::parse(kLockFile);
  return name;
}

// The holder of the lock file as it noted itself there; nothing when the note
// is missing, unreadable or names no process that runs.
std::optional<ProcessMark> noted_holder(int state_fd) {
  constexpr std::size_t kMaxNoteBytes = 256;
  auto file = open_file_for_reading(state_fd, lock_file_name());
  auto note = file ? read_up_to(file->get(), 0, kMaxNoteBytes) : Result<std::string>(fail(file.error()));
  auto holder = note ? parse_process_mark(*note) : std::nullopt;
  if (holder && process_mark_is_running(*holder)) return holder;
  return std::nullopt;
}

std::string holder_text(int state_fd) {
  const auto holder = noted_holder(state_fd);
  return holder ? another_launcher_text(holder->process) : std::string(kAnotherLauncherText);
}

// Why the thread of this launcher that holds the key kept it: it waits for
// another launcher's lock file, which that launcher's note names, or it is
// making its own change.
std::string key_holder_text(const GameDir& game) {
  auto state = game.open_dir(*RelativePath::parse(kContentStateFolder), false);
  const auto holder = state ? noted_holder(state->get()) : std::nullopt;
  if (holder && *holder != this_process_mark()) return another_launcher_text(holder->process);
  return std::string(kAnotherTaskText);
}

// The lock file's flock, waited for by polling so that the wait can end.
std::expected<FileLock, std::string> take_lock_file(int state_fd, ContentWait& wait) {
  while (true) {
    auto taken = try_lock_file_at(state_fd, lock_file_name());
    if (!taken) return lock_failure(taken.error().text);
    if (*taken) return std::move(**taken);
    if (!wait.pause()) return std::unexpected(holder_text(state_fd));
  }
}

}  // namespace

ContentLock::ContentLock(GameDir game, std::string key) : game_(std::move(game)), key_(std::move(key)) {}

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

std::expected<ContentLock, std::string> lock_game_content(const GameDir& game, ContentWaitOptions options) {
  ContentWait wait(std::move(options));
  std::string key = game.path().string();
  if (!take_key(key, wait)) return std::unexpected(key_holder_text(game));
  ContentLock lock(game, std::move(key));
  auto root = hold_game_root(game);
  if (!root) return lock_failure(root.error().text);
  // The folder rule's walk, so that a file or link there is refused with its path.
  const std::string_view state_names[] = {kContentStateFolder};
  auto state = ensure_child_dirs_at(root->fd.get(), game.path(), state_names, true);
  if (!state) return lock_failure(state.error().text);
  auto taken = take_lock_file(state->get(), wait);
  if (!taken) return std::unexpected(std::move(taken.error()));
  // Only a note for launchers that give up waiting: without it they name no process.
  (void)taken->replace_text(process_mark_text(this_process_mark()));
  lock.across_processes_ = std::move(*taken);
  lock.root_ = std::move(*root);
  lock.state_ = HeldDir{game.path() / kContentStateFolder, std::move(*state)};

  if (auto settled = settle_interrupted_change(lock, wait); !settled)
    return std::unexpected(std::move(settled.error()));
  remove_stale_temp_siblings(lock.state_.fd.get(), *SafeName::parse(kChangeJournalFile));
  remove_stale_install_scratch(lock.root_);
  remove_stale_registry_temps(lock.root_);
  remove_stale_download_temps(lock.root_);
  return lock;
}

}  // namespace qv
