/*
 * Builds curl multi handles that multiplex requests and cap their kept connections, plus a share
 * handle guarded by one mutex per kind of shared data. A lease gets a pooled multi handle whose
 * mutex it could take without waiting, or else a new handle owned by the lease.
 */
#include "net/connection_pool.h"

namespace qv::net {
namespace {

// Idle connections kept for later requests: a few hosts, up to 8 connections
// each to a server without HTTP/2.
constexpr long kept_connections = 32;

Multi new_multi() {
  Multi multi(curl_multi_init());
  if (multi) {
    curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kept_connections);
  }
  return multi;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // user is share_locks_, sized CURL_LOCK_DATA_LAST, so each kind of data locks its own mutex and
  // DNS use does not wait on TLS sessions.
  static_cast<std::mutex*>(user)[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) { static_cast<std::mutex*>(user)[data].unlock(); }

}  // namespace

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ConnectionPool::ConnectionPool() {
  init_curl_once();
  for (Kept& kept : kept_) kept.multi = new_multi();
  share_ = curl_share_init();
  if (share_ == nullptr) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, share_locks_.data());
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

ConnectionPool::~ConnectionPool() {
  for (Kept& kept : kept_) kept.multi.reset();  // closes the idle connections before the share they used goes
  if (share_ != nullptr) curl_share_cleanup(share_);
}

ConnectionPool::Lease ConnectionPool::lease() {
  Lease lease;
  for (Kept& kept : kept_) {
    // A busy handle is passed over at once rather than waited for. A handle that new_multi failed
    // to make is null and is passed over too.
    std::unique_lock hold(kept.driving, std::try_to_lock);
    if (hold && kept.multi) {
      lease.hold_ = std::move(hold);
      lease.pooled_ = kept.multi.get();
      return lease;
    }
  }
  // The lease owns this handle, so its connections end with the lease.
  lease.own_ = new_multi();
  return lease;
}

}  // namespace qv::net
