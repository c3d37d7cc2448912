/*
 * Holds the process-wide map from server identifier to RunningServer behind one mutex, plus an
 * atomic flag that lets one start proceed at a time. Each function locks the mutex for a single
 * map operation and hands out shared_ptr copies, so a caller can keep using a server after its
 * entry is removed. ServerStartClaim sets the flag when taken and clears it in its destructor; a
 * moved-from claim no longer holds it, so the flag is cleared once per claim.
 */
#include "server/server_registry.h"

#include <atomic>
#include <map>
#include <utility>

namespace qv {
namespace {

struct Registry {
  std::mutex mutex;
  // std::less<> lets find and contains take a string_view without building a std::string.
  std::map<std::string, std::shared_ptr<RunningServer>, std::less<>> servers;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::atomic<bool> server_starting{false};

}  // namespace

bool server_registered(std::string_view server_id) {
  std::lock_guard lock(registry().mutex);
  return registry().servers.contains(server_id);
}

bool any_server_registered() {
  std::lock_guard lock(registry().mutex);
  return !registry().servers.empty();
}

std::shared_ptr<RunningServer> registered_server(std::string_view server_id) {
  std::lock_guard lock(registry().mutex);
  auto found = registry().servers.find(server_id);
  return found == registry().servers.end() ? nullptr : found->second;
}

void register_server(std::string server_id, std::shared_ptr<RunningServer> server) {
  std::lock_guard lock(registry().mutex);
  registry().servers.insert_or_assign(std::move(server_id), std::move(server));
}

bool register_server_if_absent(const std::string& server_id, std::shared_ptr<RunningServer> server) {
  std::lock_guard lock(registry().mutex);
  return registry().servers.try_emplace(server_id, std::move(server)).second;
}

void unregister_server(std::string_view server_id, const RunningServer* server) {
  std::lock_guard lock(registry().mutex);
  auto found = registry().servers.find(server_id);
  // Comparing the pointer keeps the exit of a server that register_server has since replaced under
  // the same identifier from removing the newer entry.
  if (found != registry().servers.end() && found->second.get() == server) registry().servers.erase(found);
}

std::optional<ServerStartClaim> ServerStartClaim::take() {
  // exchange returns the previous value, so true means another claim already holds the flag and
  // none is made.
  if (server_starting.exchange(true)) return std::nullopt;
  return ServerStartClaim();
}

ServerStartClaim::ServerStartClaim(ServerStartClaim&& other) noexcept : held_(std::exchange(other.held_, false)) {}

ServerStartClaim::~ServerStartClaim() {
  if (held_) server_starting.store(false);
}

}  // namespace qv
