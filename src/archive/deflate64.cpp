// Deflate64 ("enhanced deflate") as 7-Zip and Windows write it: deflate with a
// 64 KiB window, length code 285 carrying 16 extra bits (lengths 3 to 65538)
// and distance codes 30 and 31 reaching back 64 KiB. zlib does not read it.
#include <array>
#include <cstring>
#include <fmt/format.h>
#include <vector>

#include "archive/decoders.h"

namespace qv::archive {
namespace {

// The longest code length that build and decode_symbol handle.
constexpr int max_bits = 15;
// History ring for matches, indexed by the output position masked to 16 bits.
constexpr std::size_t window_size = 1u << 16;
constexpr std::size_t window_mask = window_size - 1;

// Indexed by length symbol minus 257. Symbol 266 (index 9) has base 13 and 1 extra bit, giving
// lengths 13 or 14.
constexpr std::array<std::uint16_t, 29> length_base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> length_extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Indexed by distance symbol. Symbol 31 reaches 49153 plus up to 16383 extra, that is 65536.
constexpr std::array<std::uint32_t, 32> distance_base{
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,    49,    65,    97,    129,   193,
    257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> distance_extra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                      7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header lists the 3-bit lengths of the code-length alphabet.
constexpr std::array<std::uint8_t, 19> code_length_order{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code as counts per length and symbols in code order.
struct Huffman {
  // count[len] is the number of symbols whose code has len bits; count[0] holds unused symbols.
  std::array<std::uint16_t, max_bits + 1> count{};
  // Used symbols sorted by code length, then by symbol value, which is the order canonical
  // decoding walks.
  std::vector<std::uint16_t> symbol;
};

// False for an over-subscribed code, or an incomplete one with more than one symbol.
bool build(Huffman& code, const std::uint8_t* lengths, std::size_t n) {
  code.count.fill(0);
  code.symbol.assign(n, 0);
  // Every length must be at most max_bits; the callers here pass lengths of 15 or less.
  for (std::size_t i = 0; i < n; ++i) ++code.count[lengths[i]];
  // A code with no used symbols is accepted as empty.
  if (code.count[0] == n) return true;
  // left is the number of unused codes at each length. It starts at 1, doubles per bit and drops
  // by the codes used. Lengths {1, 1, 1} give 2 - 3 = -1 at length 1, so the code is refused.
  int left = 1;
  for (int len = 1; len <= max_bits; ++len) {
    left <<= 1;
    left -= code.count[len];
    if (left < 0) return false;
  }
  std::array<std::uint16_t, max_bits + 2> offsets{};
  // offsets[len] is where the symbols of that length begin in code.symbol.
  for (int len = 1; len < max_bits; ++len) offsets[len + 1] = offsets[len] + code.count[len];
  for (std::size_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) code.symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
  }
  // An incomplete code is accepted only when it has a single used symbol, such as a lone distance
  // code.
  return left == 0 || n - code.count[0] == 1;
}

class Deflate64Decoder final : public Decoder {
 public:
  Deflate64Decoder(CompressedInput& input, std::string entry)
      : input_(input), entry_(std::move(entry)), window_(window_size) {}

  Result<std::size_t> decode(std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    while (produced < out.size()) {
      // A pending match is drained first, even across calls. Copying byte by byte lets an
      // overlapping match repeat fresh output: distance 1 and length 4 after "a" writes "aaaa".
      if (copy_length_ > 0) {
        while (copy_length_ > 0 && produced < out.size()) {
          emit(out, produced, window_[(total_ - copy_distance_) & window_mask]);
          --copy_length_;
        }
        continue;
      }
      if (state_ == State::Done) break;
      if (state_ == State::Header) {
        // The header state is reached after every block ends; the last-block flag makes it finish
        // instead of reading another header.
        if (last_block_) {
          state_ = State::Done;
          break;
        }
        if (auto header = read_block_header(); !header) return fail(header.error());
        continue;
      }
      if (state_ == State::Stored) {
        if (stored_left_ == 0) {
          state_ = State::Header;
          continue;
        }
        // Stored bytes go through the bit reader, which read_stored_header has aligned to a byte
        // boundary.
        auto byte = bits(8);
        if (!byte) return fail(byte.error());
        emit(out, produced, static_cast<std::uint8_t>(*byte));
        --stored_left_;
        continue;
      }
      // Codes state: the symbol is a literal, the end of the block, or the start of a match.
      auto symbol = decode_symbol(literals_);
      if (!symbol) return fail(symbol.error());
      if (*symbol < 256) {
        emit(out, produced, static_cast<std::uint8_t>(*symbol));
      } else if (*symbol == 256) {
        state_ = State::Header;
      } else if (auto match = read_match(*symbol); !match) {
        return fail(match.error());
      }
    }
    return produced;
  }

 private:
  enum class State { Header, Stored, Codes, Done };

  AppError corrupt() const { return AppError::message(fmt::format("invalid deflate64 data in entry: {}", entry_)); }

  // Each byte goes both to the caller and to the window, so later matches can copy it.
  void emit(std::span<std::uint8_t> out, std::size_t& produced, std::uint8_t byte) {
    out[produced++] = byte;
    window_[total_ & window_mask] = byte;
    ++total_;
  }

  // Bits are taken least significant first, one input byte at a time. At most 16 are asked for,
  // plus up to 7 already buffered, which fits the 64-bit buffer. bits(0) returns 0 without
  // reading.
  Result<std::uint32_t> bits(int count) {
    while (bit_count_ < count) {
      auto in = input_.available();
      if (!in) return fail(in.error());
      if (in->empty()) {
        return fail(AppError::message(fmt::format("unexpected end of deflate64 data in entry: {}", entry_)));
      }
      bit_buffer_ |= static_cast<std::uint64_t>((*in)[0]) << bit_count_;
      input_.consume(1);
      bit_count_ += 8;
    }
    auto value = static_cast<std::uint32_t>(bit_buffer_ & ((1ull << count) - 1));
    bit_buffer_ >>= count;
    bit_count_ -= count;
    return value;
  }

  // Huffman codes are read most significant bit first, so each new bit is shifted in at the
  // bottom. After len bits, the codes of that length run from first to first + count - 1.
  Result<int> decode_symbol(const Huffman& code) {
    int value = 0, first = 0, index = 0;
    for (int len = 1; len <= max_bits; ++len) {
      auto bit = bits(1);
      if (!bit) return fail(bit.error());
      value |= static_cast<int>(*bit);
      int count = code.count[len];
      if (value - count < first) return code.symbol[index + (value - first)];
      index += count;
      first += count;
      first <<= 1;
      value <<= 1;
    }
    // No code matched within 15 bits.
    return fail(corrupt());
  }

  Result<void> read_match(int symbol) {
    int index = symbol - 257;
    // Symbols 286 and 287, which only the fixed code can produce, are refused.
    if (index >= static_cast<int>(length_base.size())) return fail(corrupt());
    auto extra = bits(length_extra[index]);
    if (!extra) return fail(extra.error());
    std::uint32_t length = length_base[index] + *extra;
    auto distance_symbol = decode_symbol(distances_);
    if (!distance_symbol) return fail(distance_symbol.error());
    if (*distance_symbol >= static_cast<int>(distance_base.size())) return fail(corrupt());
    auto distance_bits = bits(distance_extra[*distance_symbol]);
    if (!distance_bits) return fail(distance_bits.error());
    std::uint32_t distance = distance_base[*distance_symbol] + *distance_bits;
    // A match may not reach before the first output byte or beyond the window.
    if (distance > total_ || distance > window_size) return fail(corrupt());
    copy_length_ = length;
    copy_distance_ = distance;
    return {};
  }

  Result<void> read_block_header() {
    auto header = bits(3);
    if (!header) return fail(header.error());
    // Bit 0 is the last-block flag, and bits 1 and 2 give the block type; type 3 is invalid.
    last_block_ = (*header & 1) != 0;
    switch (*header >> 1) {
      case 0: return read_stored_header();
      case 1: return use_fixed_codes();
      case 2: return read_dynamic_codes();
      default: return fail(corrupt());
    }
  }

  Result<void> read_stored_header() {
    // Drops the bits left in the current byte so that the length fields start on a byte boundary.
    bit_buffer_ >>= bit_count_ % 8;
    bit_count_ -= bit_count_ % 8;
    auto length = bits(16);
    if (!length) return fail(length.error());
    auto complement = bits(16);
    if (!complement) return fail(complement.error());
    // The second field must be the one's complement of the first, so length 0x0005 needs 0xFFFA.
    if ((*length ^ 0xFFFF) != *complement) return fail(corrupt());
    stored_left_ = *length;
    state_ = State::Stored;
    return {};
  }

  Result<void> use_fixed_codes() {
    std::array<std::uint8_t, 288> lengths{};
    // The fixed literal code covers all 288 symbols. All 32 five-bit distance codes are built, so
    // distances 30 and 31 decode.
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    build(literals_, lengths.data(), lengths.size());
    std::array<std::uint8_t, 32> distance_lengths;
    distance_lengths.fill(5);
    build(distances_, distance_lengths.data(), distance_lengths.size());
    state_ = State::Codes;
    return {};
  }

  Result<void> read_dynamic_codes() {
    auto counts = bits(14);
    if (!counts) return fail(counts.error());
    // Five bits of literal count, five of distance count and four of code-length count, with the
    // counts offset by 257, 1 and 4.
    std::size_t literal_count = (*counts & 0x1F) + 257;
    std::size_t distance_count = ((*counts >> 5) & 0x1F) + 1;
    std::size_t code_length_count = (*counts >> 10) + 4;
    if (literal_count > 286) return fail(corrupt());

    std::array<std::uint8_t, 19> code_lengths{};
    for (std::size_t i = 0; i < code_length_count; ++i) {
      auto length = bits(3);
      if (!length) return fail(length.error());
      code_lengths[code_length_order[i]] = static_cast<std::uint8_t>(*length);
    }
    Huffman length_code;
    if (!build(length_code, code_lengths.data(), code_lengths.size())) return fail(corrupt());

    std::array<std::uint8_t, 286 + 32> lengths{};
    std::size_t filled = 0;
    while (filled < literal_count + distance_count) {
      auto symbol = decode_symbol(length_code);
      if (!symbol) return fail(symbol.error());
      // Symbols 0 to 15 are lengths themselves. Symbol 16 repeats the previous length 3 to 6
      // times, 17 writes 3 to 10 zeros, and 18 writes 11 to 138 zeros.
      if (*symbol < 16) {
        lengths[filled++] = static_cast<std::uint8_t>(*symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      int extra_bits = 7;
      std::uint32_t at_least = 11;
      if (*symbol == 16) {
        if (filled == 0) return fail(corrupt());
        repeated = lengths[filled - 1];
        extra_bits = 2;
        at_least = 3;
      } else if (*symbol == 17) {
        extra_bits = 3;
        at_least = 3;
      }
      auto extra = bits(extra_bits);
      if (!extra) return fail(extra.error());
      std::uint32_t times = *extra + at_least;
      // A repeat may run from the literal lengths into the distance lengths, but not past both.
      if (filled + times > literal_count + distance_count) return fail(corrupt());
      std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(filled), times, repeated);
      filled += times;
    }
    // The end-of-block symbol needs a code, or the block could never end.
    if (lengths[256] == 0) return fail(corrupt());
    if (!build(literals_, lengths.data(), literal_count)) return fail(corrupt());
    if (!build(distances_, lengths.data() + literal_count, distance_count)) return fail(corrupt());
    state_ = State::Codes;
    return {};
  }

  CompressedInput& input_;
  std::string entry_;
  std::vector<std::uint8_t> window_;
  // Bytes written so far, used both as the window position and as the limit for match distances.
  std::uint64_t total_ = 0;
  std::uint64_t bit_buffer_ = 0;
  int bit_count_ = 0;
  State state_ = State::Header;
  bool last_block_ = false;
  std::uint32_t stored_left_ = 0;
  // A match still to be copied. It lets a call return with a full buffer partway through a match.
  std::uint32_t copy_length_ = 0;
  std::uint32_t copy_distance_ = 0;
  Huffman literals_;
  Huffman distances_;
};

}  // namespace

std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput& input, const std::string& entry_name) {
  return std::make_unique<Deflate64Decoder>(input, entry_name);
}

}  // namespace qv::archive
