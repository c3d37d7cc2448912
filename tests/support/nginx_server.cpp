/*
 * Starts the system nginx as a child process that serves a folder over HTTPS with HTTP/2 on a free
 * loopback port, and stops it when the object is destroyed. start writes a config into a fresh
 * temporary folder, spawns nginx on it and polls the port until it accepts connections. It yields
 * nothing when nginx is missing, cannot be spawned, exits, or does not come up in time. The object
 * owns both the process id and the folder: moves hand both over, and the destructor terminates,
 * reaps and deletes them.
 */
#include "nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "test_certificates.h"

extern char** environ;

namespace qv::test {
namespace {

constexpr const char* nginx_binary = "/usr/sbin/nginx";

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// closed so that nginx can bind the port itself. Returns 0 when binding fails.
int free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool accepts_connections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

std::optional<NginxServer> NginxServer::start(const std::filesystem::path& root) {
  if (access(nginx_binary, X_OK) != 0) return std::nullopt;
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-nginx-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  NginxServer server;
  server.work_dir_ = pattern;
  server.port_ = free_loopback_port();
  const auto& certificates = test_certificates();
  const std::string dir = server.work_dir_.string();
  {
    // Written in its own block so the stream is flushed and closed before nginx reads it.
    // Foreground mode without a master keeps nginx in the spawned process, so pid_ is the process
    // to signal. The pid file, logs and temporary paths all point into the work folder.
    std::ofstream config(server.work_dir_ / "nginx.conf");
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
           << "events { worker_connections 64; }\n"
           << "http {\n  access_log off;\n"
           << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
           << "  fastcgi_temp_path " << dir << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
           << "  scgi_temp_path " << dir << "/scgi;\n"
           << "  server {\n    listen 127.0.0.1:" << server.port_ << " ssl http2;\n"
           << "    ssl_certificate " << certificates.cert_file << ";\n"
           << "    ssl_certificate_key " << certificates.key_file << ";\n"
           << "    root " << root.string() << ";\n  }\n}\n";
  }
  // -p makes the work folder the prefix, and -e sends even startup errors to its log.
  std::vector<std::string> args = {nginx_binary, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&server.pid_, nginx_binary, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    server.pid_ = -1;
    return std::nullopt;
  }
  // Up to 100 tries 20 ms apart, about two seconds.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (accepts_connections(server.port_)) return server;
    // nginx has exited. Reaping it here and clearing pid_ keeps the destructor from signalling a
    // finished process.
    if (waitpid(server.pid_, nullptr, WNOHANG) == server.pid_) {
      server.pid_ = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On timeout the local server is destroyed, which terminates nginx and removes the folder.
  return std::nullopt;
}

NginxServer::NginxServer(NginxServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), port_(other.port_), work_dir_(std::move(other.work_dir_)) {
  // The moved-from object keeps pid -1 and an empty path, so its destructor does nothing.
  other.work_dir_.clear();
}

NginxServer::~NginxServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!work_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir_, ignored);
  }
}

}  // namespace qv::test
