#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "net/body_part.h"

namespace qv::net {

// Fails on the head unless the status is 200 to 299; the caller words the failure
// from the status (see status_text in net/reason_phrase.h).
class RequireSuccess final : public BodyPart {
 public:
  explicit RequireSuccess(std::function<AppError(int status)> failure) : failure_(std::move(failure)) {}
  Result<void> on_head(const ResponseHead& head) override;

 private:
  std::function<AppError(int status)> failure_;
};

// Bounds the body to max_bytes: a declared Content-Length above the cap is refused on
// the head, before any body byte, and the streamed count is checked before each chunk
// is passed on (so a part listed after this one never sees a byte above the cap).
class ByteCap final : public BodyPart {
 public:
  ByteCap(std::uint64_t max_bytes, AppError too_large, AppError overflow)
      : max_bytes_(max_bytes), too_large_(std::move(too_large)), overflow_(std::move(overflow)) {}
  Result<void> on_head(const ResponseHead& head) override;
  Result<void> on_data(std::string_view chunk) override;
  std::uint64_t received() const { return received_; }

 private:
  std::uint64_t max_bytes_;
  AppError too_large_;
  AppError overflow_;
  std::uint64_t received_ = 0;
};

// Keeps the whole body in memory.
class MemorySink final : public BodyPart {
 public:
  Result<void> on_data(std::string_view chunk) override;
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

enum class DigestKind { Md5, Sha1, Sha256, Sha512 };

// A digest of the body computed while it streams; hex() is valid after the body ended.
class Digest final : public BodyPart {
 public:
  explicit Digest(DigestKind kind);
  ~Digest() override;
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  Result<void> on_data(std::string_view chunk) override;
  Result<void> on_end() override;
  // Lower-case hex of the digest; empty until on_end.
  const std::string& hex() const { return hex_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string hex_;
};

// Lower-case hex digest of a whole byte string (for tests and small in-memory checks).
std::string digest_hex(DigestKind kind, std::string_view bytes);

}  // namespace qv::net
