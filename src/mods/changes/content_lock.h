#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fs/file_lock.h"
#include "fs/game_dir.h"
#include "mods/changes/content_wait.h"
#include "mods/held_dir.h"

namespace qv {

// The game directory's folder of the lock file and the change journal.
inline constexpr std::string_view kContentStateFolder = ".quorvane";

// The right to change a game directory's content: to move content files and
// to write installed_modpacks.json. One holder at a time among the threads of
// this process (a key per game directory) and among launcher processes (an
// flock on ".quorvane/content.lock", which the kernel frees when its holder
// dies). Dropping it frees both.
class ContentLock {
 public:
  ContentLock(ContentLock&& other) noexcept;
  ContentLock(const ContentLock&) = delete;
  ContentLock& operator=(const ContentLock&) = delete;
  ContentLock& operator=(ContentLock&&) = delete;
  ~ContentLock();

  const GameDir& game() const { return game_; }
  // The game directory, held.
  const HeldDir& root() const { return root_; }
  // Its ".quorvane" folder, held: the lock file and the change journal.
  const HeldDir& state() const { return state_; }

 private:
  friend std::expected<ContentLock, std::string> lock_game_content(const GameDir& game, ContentWaitOptions wait);
  // Owns the in-process key `key`, already taken.
  ContentLock(GameDir game, std::string key);

  GameDir game_;
  std::string key_;
  bool holds_key_ = true;
  std::optional<FileLock> across_processes_;
  HeldDir root_;
  HeldDir state_;
};

// Takes the content lock of `game`, waiting while another thread or launcher
// holds it. Before it answers, a change that a launcher killed half-way left
// in the journal is settled (see settle_interrupted_change) and the scratch and
// download temporaries of launchers that are gone are removed, so the holder
// starts from a whole state. Fails when the lock cannot be taken (a state
// folder that is no plain folder is named with its path) or the interrupted
// change cannot be settled; its journal then stays for the next try. Every
// wait together ends within the bound of `wait`, with a text naming the holder
// when it can.
std::expected<ContentLock, std::string> lock_game_content(const GameDir& game, ContentWaitOptions wait = {});

}  // namespace qv
