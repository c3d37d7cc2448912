#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fs/unique_fd.h"

namespace qv {

// A running server as this launcher reaches it. One it started has its
// console: the write end of its standard input, written by one stop at a
// time. One that another launcher process started has no console here, only a
// handle on its process (a pidfd).
struct RunningServer {
  explicit RunningServer(UniqueFd input) : console(std::move(input)) {}
  std::mutex write_mutex;
  UniqueFd console;
  UniqueFd process;
};

// The process-wide registry `running_servers`: the servers whose process was
// started and has not yet been seen to end, by identifier. Its lock is held
// only for one lookup, insert or removal.
bool server_registered(std::string_view server_id);
bool any_server_registered();
std::shared_ptr<RunningServer> registered_server(std::string_view server_id);
void register_server(std::string server_id, std::shared_ptr<RunningServer> server);
// Registers the server only when nothing is registered under its identifier;
// true when it was.
bool register_server_if_absent(const std::string& server_id, std::shared_ptr<RunningServer> server);
// Removes the entry only while it still holds this very server.
void unregister_server(std::string_view server_id, const RunningServer* server);

// The process-wide flag `server_starting`: held by one start at a time and
// released when the claim is dropped, on every way out of the start.
class ServerStartClaim {
 public:
  static std::optional<ServerStartClaim> take();
  ServerStartClaim(ServerStartClaim&& other) noexcept;
  ServerStartClaim(const ServerStartClaim&) = delete;
  ServerStartClaim& operator=(const ServerStartClaim&) = delete;
  ServerStartClaim& operator=(ServerStartClaim&&) = delete;
  ~ServerStartClaim();

 private:
  ServerStartClaim() = default;
  bool held_ = true;
};

}  // namespace qv
