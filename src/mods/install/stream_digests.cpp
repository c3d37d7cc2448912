/*
 * Cuts a byte stream into 64 KiB blocks, each shared by two DigestThread workers (SHA-1, SHA-512)
 * that hash from bounded queues. add stalls while 64 blocks wait. finish hands over the partial
 * block and then joins each worker.
 */
#include "mods/install/stream_digests.h"

#include <algorithm>

namespace qv {
namespace {

// Small blocks keep the hashing close behind the bytes received, so little is
// left to hash when a file ends; 64 waiting bound the memory to 4 MiB a digest.
constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMostWaiting = 64;

}  // namespace

// worker_ is the last field, so the queue and digest exist before the thread starts.
DigestThread::DigestThread(net::DigestKind kind) : digest_(kind), worker_([this] { run(); }) {}

DigestThread::~DigestThread() { close(); }

void DigestThread::add(Block block) {
  std::unique_lock lock(mutex_);
  // Backpressure: the caller waits until the worker has taken a block.
  changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(std::move(block));
  lock.unlock();
  changed_.notify_all();
}

std::string DigestThread::finish() {
  close();
  return digest_.hex();
}

void DigestThread::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void DigestThread::run() {
  while (true) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_.empty() || closed_; });
    // The worker stops only once the queue is empty, so closing still hashes every block.
    if (waiting_.empty()) break;
    Block block = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    changed_.notify_all();
    (void)digest_.on_data(*block);
  }
  (void)digest_.on_end();
}

void StreamDigests::add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (block_.empty()) block_.reserve(kBlock);
    // With 60 KiB buffered, 10 KiB of input fills the block and hands it over; the other 6 KiB
    // starts the next one.
    const std::size_t taken = std::min(bytes.size(), kBlock - block_.size());
    block_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (block_.size() == kBlock) hand_over();
  }
}

StreamDigests::Hex StreamDigests::finish() {
  hand_over();
  return {sha1_.finish(), sha512_.finish()};
}

void StreamDigests::hand_over() {
  if (block_.empty()) return;
  // Both threads share one copy. block_ is reset because a moved-from string's state is
  // unspecified.
  auto block = std::make_shared<const std::string>(std::move(block_));
  block_ = std::string();
  sha1_.add(block);
  sha512_.add(std::move(block));
}

}  // namespace qv
