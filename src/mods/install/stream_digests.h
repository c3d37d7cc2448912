#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "net/body_parts.h"

namespace qv {

// One digest of a byte stream, computed on a thread of its own from blocks
// that the caller hands over; at most a bounded number wait at a time.
class DigestThread {
 public:
  using Block = std::shared_ptr<const std::string>;

  explicit DigestThread(net::DigestKind kind);
  DigestThread(const DigestThread&) = delete;
  DigestThread& operator=(const DigestThread&) = delete;
  ~DigestThread();

  void add(Block block);
  // Waits for the thread: the digest of every block added, lower-case hex.
  std::string finish();

 private:
  void close();
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> waiting_;
  bool closed_ = false;
  net::Digest digest_;
  std::thread worker_;
};

// The SHA-1 and SHA-512 of a byte stream, each on its own thread as the bytes
// arrive, so that hashing a download overlaps receiving it instead of
// following it. Nothing is read back from disk.
class StreamDigests {
 public:
  void add(std::string_view bytes);

  struct Hex {
    std::string sha1;
    std::string sha512;
  };
  // The digests of every byte added.
  Hex finish();

 private:
  void hand_over();

  std::string block_;
  DigestThread sha1_{net::DigestKind::Sha1};
  DigestThread sha512_{net::DigestKind::Sha512};
};

}  // namespace qv
