#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// How long taking the content lock may wait in all: for another task of this
// launcher, for another launcher holding the lock, or for a change that a
// running launcher has under way. Long enough for the longest step of a real
// change (a mod-set swap copying a few GB of jars); past it the wait ends with
// a text naming the holder rather than hanging with nothing shown.
inline constexpr std::chrono::milliseconds kContentLockBound = std::chrono::seconds(120);

// What the taker of the content lock asks of its wait.
struct ContentWaitOptions {
  std::chrono::milliseconds bound = kContentLockBound;
  // Called once, as soon as the lock turns out not to be free.
  std::function<void()> on_wait = {};
};

// One wait for the content lock as it goes: when it gives up, and whether
// the taker has been told yet.
class ContentWait {
 public:
  explicit ContentWait(ContentWaitOptions options);

  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  // Tells the taker that it waits, the first time only.
  void begin();
  // begin(), then sleeps one poll step; false, without sleeping, once the
  // bound has passed.
  bool pause();

 private:
  std::function<void()> on_wait_;
  std::chrono::steady_clock::time_point deadline_;
  bool told_ = false;
};

// The texts of a wait that gave up: another launcher, named by its process
// when known, or another task of this one.
std::string another_launcher_text(pid_t process);
inline constexpr std::string_view kAnotherLauncherText = "Another launcher is changing this game folder";
inline constexpr std::string_view kAnotherTaskText = "Another operation of this launcher is changing this game folder";

}  // namespace qv
