/*
 * Starts a program with posix_spawn in a new session, with a clean signal state, the launcher's
 * chosen environment and its standard streams on pipes. It can then collect the program's output
 * under a deadline. spawn_child hands the caller only the parent-side pipe ends. capture_child
 * polls stdout and stderr into two capped buffers until both reach end of file or the deadline
 * passes, closes them, then reaps the child, killing its process group on a time-out. run_captured
 * is these two steps in order.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>
#include <thread>

#include "platform/launcher_environment.h"

namespace qv {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Result<Pipe> make_pipe() {
  int fds[2];
  // O_CLOEXEC keeps these ends out of every other program this process starts; the child still
  // gets its copies because dup2 clears the flag on the new descriptor.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(io_error(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// One captured output: the first `cap` bytes, or a ring holding the last `cap`.
class OutputBuffer {
 public:
  OutputBuffer(OutputKeep keep, std::size_t cap) : keep_(keep), cap_(cap) {}

  // Head mode fills to cap_ and drops the rest. In Tail mode, a chunk of at least cap_ bytes
  // replaces everything, a buffer short of cap_ is filled first, and a full buffer is overwritten
  // as a ring from start_. By then data_.size() is cap_ and the chunk is shorter, so the wrapped
  // copy cannot overrun.
  void append(std::string_view bytes) {
    if (keep_ == OutputKeep::Head) {
      const std::size_t room = cap_ - data_.size();
      data_.append(bytes.substr(0, room));
      truncated_ = truncated_ || bytes.size() > room;
      return;
    }
    if (bytes.size() >= cap_) {
      // With cap_ 4 holding "ab", appending "wxyz" keeps "wxyz" and counts as truncation, because
      // "ab" was dropped.
      truncated_ = truncated_ || bytes.size() > cap_ || !data_.empty();
      data_.assign(bytes.substr(bytes.size() - cap_));
      start_ = 0;
      return;
    }
    if (data_.size() < cap_) {
      const std::size_t fill = std::min(cap_ - data_.size(), bytes.size());
      data_.append(bytes.substr(0, fill));
      bytes.remove_prefix(fill);
      if (bytes.empty()) return;
    }
    // Full: the oldest bytes give way, at a byte position.
    truncated_ = true;
    // With cap_ 4 holding "abcd" and start_ 0, appending "xy" writes positions 0 and 1, giving
    // "xycd" with start_ 2, and take() returns "cdxy".
    const std::size_t first = std::min(bytes.size(), cap_ - start_);
    std::copy_n(bytes.data(), first, data_.begin() + static_cast<std::ptrdiff_t>(start_));
    std::copy_n(bytes.data() + first, bytes.size() - first, data_.begin());
    start_ = (start_ + bytes.size()) % cap_;
  }

  bool truncated() const { return truncated_; }

  // The kept bytes, oldest first.
  std::string take() {
    std::rotate(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(start_), data_.end());
    start_ = 0;
    return std::move(data_);
  }

 private:
  OutputKeep keep_;
  std::size_t cap_;
  std::string data_;
  std::size_t start_ = 0;  // the oldest byte once the ring is full
  bool truncated_ = false;
};

int decode_wait_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A death by signal is negated so it cannot be mistaken for an exit code, which is never
  // negative; any other status maps to -1.
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

}  // namespace

Result<ChildProcess> spawn_child(const ChildCommand& command) {
  auto out = make_pipe();
  if (!out) return fail(out.error());
  auto err = make_pipe();
  if (!err) return fail(err.error());
  std::optional<Pipe> in;
  if (command.pipe_stdin) {
    auto made = make_pipe();
    if (!made) return fail(made.error());
    in = std::move(*made);
  }

  SpawnSetup setup;
  // The launcher ignores SIGPIPE and may block signals in its threads; the child starts clean.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  // SETSIGDEF and SETSIGMASK make the two sets above take effect. SETSID puts the child in a new
  // session as its process-group leader, so its group id equals its pid and kill_child_group can
  // address it as -pid.
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  if (in) {
    posix_spawn_file_actions_adddup2(&setup.actions, in->read_end.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, out->write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err->write_end.get(), STDERR_FILENO);
  // Descriptors some other code opened without close-on-exec stay with us too.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (command.working_dir) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_dir->c_str());
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The child's environment is given, never inherited: the launcher's own settings stay with it.
  const std::vector<std::string> environment = child_environment();
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn rather than posix_spawnp, so `program` is taken as a path. argv and envp point
  // into command and environment, which outlive the call. Failure comes back as the return value,
  // not through errno.
  const int rc = ::posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return fail(io_error(rc));

  ChildProcess child;
  child.pid = pid;
  if (in) child.stdin_pipe = std::move(in->write_end);
  child.stdout_pipe = std::move(out->read_end);
  child.stderr_pipe = std::move(err->read_end);
  return child;
}

Result<int> wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(io_error(errno));
  }
  return decode_wait_status(status);
}

void kill_child_group(pid_t pid) {
  // The check keeps the default pid -1 from becoming kill(1, ...) and 0 from signalling the
  // caller's own group.
  if (pid > 0) ::kill(-pid, SIGKILL);
}

Result<CapturedRun> run_captured(const ChildCommand& command, std::chrono::milliseconds timeout,
                                 std::size_t output_cap, OutputKeep keep) {
  auto child = spawn_child(command);
  if (!child) return fail(child.error());
  return capture_child(std::move(*child), timeout, output_cap, keep);
}

Result<CapturedRun> capture_child(ChildProcess child, std::chrono::milliseconds timeout, std::size_t output_cap,
                                  OutputKeep keep) {
  const auto now = std::chrono::steady_clock::now();
  // Saturates to time_point::max when now + timeout would overflow; this is how no_timeout becomes
  // an unbounded wait.
  const auto deadline = timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::time_point::max() - now)
                            ? std::chrono::steady_clock::time_point::max()
                            : now + timeout;
  CapturedRun run;

  // Milliseconds left for poll: int's maximum stands for no deadline, 0 means the deadline has
  // passed, and longer remainders are clamped to fit an int.
  auto remaining_ms = [&]() -> int {
    if (deadline == std::chrono::steady_clock::time_point::max()) return std::numeric_limits<int>::max();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), std::numeric_limits<int>::max()));
  };

  // Read both pipes until they close; a grandchild holding them open is ended with the group.
  pollfd fds[2] = {{child.stdout_pipe.get(), POLLIN, 0}, {child.stderr_pipe.get(), POLLIN, 0}};
  OutputBuffer outputs[2] = {OutputBuffer(keep, output_cap), OutputBuffer(keep, output_cap)};
  int open_count = 2;
  char buffer[16384];
  while (open_count > 0 && !run.timed_out) {
    const int wait_ms = remaining_ms();
    if (wait_ms == 0) {
      run.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, 2, wait_ms == std::numeric_limits<int>::max() ? -1 : wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      kill_child_group(child.pid);
      (void)wait_child(child.pid);
      return fail(io_error(code));
    }
    for (int i = 0; i < 2; ++i) {
      // A closed slot's fd is set to -1, which poll ignores. revents also reports hang-up and
      // error, after which read returns 0 or less and the slot is closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      outputs[i].append(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  }
  child.stdout_pipe.reset();
  child.stderr_pipe.reset();
  run.stdout_truncated = outputs[0].truncated();
  run.stderr_truncated = outputs[1].truncated();
  run.stdout_text = outputs[0].take();
  run.stderr_text = outputs[1].take();

  // The outputs are closed; the child may still linger until the deadline.
  int status = 0;
  for (;;) {
    if (run.timed_out) kill_child_group(child.pid);
    // Without a time-out, this polls with WNOHANG every 5 ms until the deadline passes. Once
    // timed_out is set, the group is killed first and waitpid blocks, so the loop ends after the
    // kill.
    const pid_t done = ::waitpid(child.pid, &status, run.timed_out ? 0 : WNOHANG);
    if (done == child.pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno));
    }
    if (remaining_ms() == 0) {
      run.timed_out = true;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Whatever the child left running in its session goes with it.
  if (run.timed_out) kill_child_group(child.pid);
  // After a time-out, the group was killed once more for anything the child left in its session;
  // the code is then -SIGKILL unless the child ended on its own first.
  run.exit_code = decode_wait_status(status);
  return run;
}

}  // namespace qv
