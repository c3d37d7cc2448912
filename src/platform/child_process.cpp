#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace qv {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Result<Pipe> make_pipe() {
  int fds[2];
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

int decode_wait_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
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

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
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
  if (pid > 0) ::kill(-pid, SIGKILL);
}

Result<CapturedRun> run_captured(const ChildCommand& command, std::chrono::milliseconds timeout,
                                 std::size_t output_cap) {
  auto child = spawn_child(command);
  if (!child) return fail(child.error());
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  CapturedRun run;

  auto remaining_ms = [&]() -> int {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };

  // Read both pipes until they close; a grandchild holding them open is ended with the group.
  pollfd fds[2] = {{child->stdout_pipe.get(), POLLIN, 0}, {child->stderr_pipe.get(), POLLIN, 0}};
  std::string* sinks[2] = {&run.stdout_text, &run.stderr_text};
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0 && !run.timed_out) {
    const int wait_ms = remaining_ms();
    if (wait_ms == 0) {
      run.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      kill_child_group(child->pid);
      (void)wait_child(child->pid);
      return fail(io_error(code));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      std::string& sink = *sinks[i];
      const std::size_t room = output_cap > sink.size() ? output_cap - sink.size() : 0;
      sink.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
  }

  // The outputs are closed; the child may still linger until the deadline.
  int status = 0;
  for (;;) {
    if (run.timed_out) kill_child_group(child->pid);
    const pid_t done = ::waitpid(child->pid, &status, run.timed_out ? 0 : WNOHANG);
    if (done == child->pid) break;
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
  if (run.timed_out) kill_child_group(child->pid);
  run.exit_code = decode_wait_status(status);
  return run;
}

}  // namespace qv
