/*
 * Implements the body parts and the header lookup: a status check, a byte cap, a memory sink and a
 * streaming digest over OpenSSL's EVP interface. digest_hex runs one Digest over a whole string.
 */
#include "net/body_parts.h"

#include <openssl/evp.h>

#include <fmt/format.h>
#include <limits>
#include <stdexcept>

namespace qv::net {
namespace {

const EVP_MD* digest_algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return EVP_md5();
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Sha256: return EVP_sha256();
    case DigestKind::Sha512: return EVP_sha512();
  }
  // Reached only for a value outside the four enumerators.
  return EVP_sha1();
}

std::string to_hex(const unsigned char* bytes, unsigned size) {
  std::string hex;
  hex.reserve(size * 2);
  // Two lower-case digits per byte, so SHA-512's 64 bytes give 128 characters.
  for (unsigned i = 0; i < size; ++i) hex += fmt::format("{:02x}", bytes[i]);
  return hex;
}

}  // namespace

// Folds only ASCII letters. For a header sent twice, the first value is returned.
std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  auto equal_ignoring_case = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  };
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

Result<void> RequireSuccess::on_head(const ResponseHead& head) {
  if (head.status >= 200 && head.status <= 299) return {};
  return fail(failure_(head.status));
}

Result<void> ByteCap::on_head(const ResponseHead& head) {
  if (head.content_length && *head.content_length > max_bytes_) return fail(too_large_);
  return {};
}

Result<void> ByteCap::on_data(std::string_view chunk) {
  // Checked before the sum, which could otherwise wrap around and slip under the cap.
  if (chunk.size() > std::numeric_limits<std::uint64_t>::max() - received_) return fail(overflow_);
  // With a cap of 100 and 90 bytes received, a 20-byte chunk is refused and received_ stays at 90.
  if (received_ + chunk.size() > max_bytes_) return fail(too_large_);
  received_ += chunk.size();
  return {};
}

Result<void> MemorySink::on_data(std::string_view chunk) {
  bytes_.append(chunk);
  return {};
}

struct Digest::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, digest_algorithm(kind), nullptr) != 1) {
    // state_ already owns the context, so a failed init still frees it.
    throw std::runtime_error("digest unavailable");
  }
}

Digest::~Digest() = default;

Result<void> Digest::on_data(std::string_view chunk) {
  EVP_DigestUpdate(state_->context, chunk.data(), chunk.size());
  return {};
}

Result<void> Digest::on_end() {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  // size is set to the algorithm's digest length, from 16 bytes for MD5 to 64 for SHA-512.
  EVP_DigestFinal_ex(state_->context, bytes, &size);
  hex_ = to_hex(bytes, size);
  return {};
}

std::string digest_hex(DigestKind kind, std::string_view bytes) {
  Digest digest(kind);
  (void)digest.on_data(bytes);
  (void)digest.on_end();
  return digest.hex();
}

}  // namespace qv::net
