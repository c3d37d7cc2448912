/*
 * Paces one wait for the content lock. Each pause first tells the taker once, through its
 * callback, then sleeps a short poll step, until the deadline fixed at construction has passed.
 */
#include "mods/changes/content_wait.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace qv {
namespace {

constexpr auto kPollStep = std::chrono::milliseconds(50);

}  // namespace

ContentWait::ContentWait(ContentWaitOptions options)
    : on_wait_(std::move(options.on_wait)), deadline_(std::chrono::steady_clock::now() + options.bound) {}

void ContentWait::begin() {
  if (told_) return;
  told_ = true;
  if (on_wait_) on_wait_();
}

bool ContentWait::pause() {
  begin();
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline_) return false;
  // The sleep never runs past the deadline: with 20 ms left it sleeps 20 ms, not the full 50.
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPollStep, deadline_ - now));
  return true;
}

std::string another_launcher_text(pid_t process) {
  return fmt::format("Another launcher (process {}) is changing this game folder", process);
}

}  // namespace qv
