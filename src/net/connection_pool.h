#pragma once

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

namespace qv::net {

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// Multi handles a pool keeps between runs: one per driving thread of a download,
// so each keeps its connections; a run on more threads makes the rest anew.
inline constexpr std::size_t pooled_driving_loops = 2;

// What the requests of one client share: a multi handle that keeps their idle
// connections and the CA store it built (curl caches it per multi handle), and a
// share handle for TLS sessions and DNS answers, which any thread may use.
class ConnectionPool {
 public:
  ConnectionPool();
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // A multi handle to drive: one of the pool's own that no other thread drives,
  // else a new one for this lease alone (curl's connections may be used by one
  // thread at a time). A run with several driving threads leases one each.
  class Lease {
   public:
    CURLM* get() const { return own_ ? own_.get() : pooled_; }
    explicit operator bool() const { return get() != nullptr; }

   private:
    friend class ConnectionPool;
    std::unique_lock<std::mutex> hold_;
    CURLM* pooled_ = nullptr;
    Multi own_;
  };
  Lease lease();

  // Null when curl could not make one; requests then share nothing.
  CURLSH* share() const { return share_; }

 private:
  struct Kept {
    std::mutex driving;
    Multi multi;
  };
  std::array<Kept, pooled_driving_loops> kept_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
};

// curl's process-wide set-up, once.
void init_curl_once();

}  // namespace qv::net
