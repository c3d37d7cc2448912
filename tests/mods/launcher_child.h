#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qv_invoke_run.h"

namespace qv::testing {

// A launcher (qv-invoke) running in a process of its own, to be killed as a
// player's launcher can be. Killed and reaped when dropped, if still running.
class LauncherChild {
 public:
  LauncherChild(const std::string& program, const std::vector<std::string>& args, const std::string& env_prefix) {
    std::string line = env_prefix + " exec " + test::shell_quote(program);
    for (const auto& arg : args) line.append(" ").append(test::shell_quote(arg));
    line += " >/dev/null 2>&1";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  LauncherChild(const LauncherChild&) = delete;
  LauncherChild& operator=(const LauncherChild&) = delete;
  ~LauncherChild() { kill(); }

  pid_t pid() const { return pid_; }

  // SIGKILL, as a crash or the task manager would; whether it was still running then.
  bool kill() {
    if (reaped_) return false;
    const bool running = ::waitpid(pid_, &status_, WNOHANG) == 0;
    if (running) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
    }
    reaped_ = true;
    return running;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

// Names that appear in one folder (made there or moved in), seen from the
// moment the watch is made.
class EntryWatch {
 public:
  explicit EntryWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  EntryWatch(const EntryWatch&) = delete;
  EntryWatch& operator=(const EntryWatch&) = delete;
  ~EntryWatch() { ::close(fd_); }

  // Waits until a name that satisfies `matches` appears; false when `child`
  // ends first or nothing appears within `limit`.
  bool await(const std::function<bool(std::string_view)>& matches, pid_t child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    alignas(inotify_event) char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 20) > 0) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          if (event->len > 0 && matches(event->name)) return true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      } else if (has_ended(child)) {
        return false;
      }
    }
    return false;
  }

 private:
  // Whether the child has ended, leaving it to be reaped by its owner.
  static bool has_ended(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
  }

  int fd_;
};

}  // namespace qv::testing
