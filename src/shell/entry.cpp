// The program a player starts. The window program's libraries start a thread
// as they load, before its main function runs, and a process with a second
// thread must not change its environment; so the window program's environment
// is settled here, while this process has one thread, and handed over whole as
// the window program takes this process's place. Arguments stay as given.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/launcher_environment.h"

extern char** environ;

namespace {

constexpr const char* kWindowProgram = "quorvane-window";

[[noreturn]] void cannot_start(const std::string& program, int code) {
  std::fprintf(stderr, "error while running the application: cannot start %s: %s (os error %d)\n", program.c_str(),
               std::strerror(code), code);
  std::_Exit(1);
}

}  // namespace

int main(int, char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string window = (self.parent_path() / kWindowProgram).string();
  if (error) cannot_start(window, error.value());

  const std::vector<std::string> environment = qv::window_program_environment(environ);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  ::execve(window.c_str(), argv, envp.data());
  cannot_start(window, errno);
}
