/*
 * Builds the decoder for a ZIP entry's compression method, reading from a CompressedInput that the
 * caller keeps alive. Stored data is copied through, Deflate64 comes from a separate inflater, and
 * deflate, bzip2, LZMA, XZ and Zstandard are run through zlib, libbzip2, liblzma and libzstd. The
 * library decoders share StreamDecoder's loop, which pulls the available input and hands it, with
 * the unfilled output, to a per-library run step. The loop then consumes what the library took and
 * stops at the library's own stream end. Setup that can fail, such as library init or reading the
 * LZMA header, finishes inside make_decoder, so a returned decoder is ready to call. LZMA, XZ and
 * Zstandard refuse data needing more memory than the limits below.
 */
#include "archive/decoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fmt/format.h>

#include "archive/zip_entry.h"

namespace qv::archive {
namespace {

// LZMA and XZ dictionaries above this are refused rather than allocated.
constexpr std::uint64_t lzma_memory_limit = 512ull << 20;
// Zstandard windows above 2^27 bytes (128 MiB) are refused.
constexpr int zstd_window_log_max = 27;

// The invalid-data error shared by every decoder here, naming the method and the entry.
AppError corrupt(std::string_view method, const std::string& entry) {
  return AppError::message(fmt::format("invalid {} data in entry: {}", method, entry));
}

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(CompressedInput& input) : input_(input) {}
  // Copies at most one available chunk per call, so it may return fewer bytes than `out` holds,
  // and 0 once the input is empty.
  Result<std::size_t> decode(std::span<std::uint8_t> out) override {
    auto in = input_.available();
    if (!in) return fail(in.error());
    std::size_t count = std::min(in->size(), out.size());
    std::memcpy(out.data(), in->data(), count);
    input_.consume(count);
    return count;
  }

 private:
  CompressedInput& input_;
};

// The outcome of one library call: input bytes taken, output bytes written, and whether the
// library reported its stream end.
struct Step {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool ended = false;
};

// The shared loop of the stream libraries: feed input, take output, stop at
// the stream's own end; input that runs out first is truncated data.
class StreamDecoder : public Decoder {
 public:
  StreamDecoder(CompressedInput& input, std::string entry, std::string_view method)
      : input_(input), entry_(std::move(entry)), method_(method) {}

  Result<std::size_t> decode(std::span<std::uint8_t> out) final {
    std::size_t produced = 0;
    // Fills `out` across as many library calls as needed. Once the end has been seen, later calls
    // return 0 without touching the input.
    while (!ended_ && produced < out.size()) {
      auto in = input_.available();
      if (!in) return fail(in.error());
      // Whether any input remained decides how a call with no progress is reported below.
      const bool input_done = in->empty();
      auto step = run(*in, out.subspan(produced));
      if (!step) return fail(step.error());
      input_.consume(step->consumed);
      produced += step->produced;
      if (step->ended) {
        ended_ = true;
      } else if (step->consumed == 0 && step->produced == 0) {
        if (input_done) {
          return fail(AppError::message(fmt::format("unexpected end of {} data in entry: {}", method_, entry_)));
        }
        return fail(corrupt(method_, entry_));
      }
    }
    // Fewer than out.size() bytes come back only after the stream end has been reached.
    return produced;
  }

 protected:
  virtual Result<Step> run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) = 0;
  AppError corrupt_error() const { return corrupt(method_, entry_); }

 private:
  CompressedInput& input_;
  std::string entry_;
  // Every caller here passes a string literal, so the view outlives the decoder.
  std::string_view method_;
  bool ended_ = false;
};

// zlib and libbzip2 count in unsigned int, so larger spans are offered one UINT_MAX slice at a
// time. Because consumed reports only what was taken, the decode loop passes the rest on later
// steps.
unsigned int clamp_uint(std::size_t size) { return static_cast<unsigned int>(std::min<std::size_t>(size, UINT_MAX)); }

class DeflateDecoder final : public StreamDecoder {
 public:
  DeflateDecoder(CompressedInput& input, const std::string& entry) : StreamDecoder(input, entry, "deflate") {}
  ~DeflateDecoder() override {
    if (initialised_) inflateEnd(&stream_);
  }
  Result<void> init() {
    // A negative window size selects raw deflate, with no zlib header or checksum, as ZIP stores
    // it.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return fail(corrupt_error());
    initialised_ = true;
    return {};
  }

 protected:
  Result<Step> run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
    stream_.next_in = const_cast<Bytef*>(in.data());
    stream_.avail_in = clamp_uint(in.size());
    stream_.next_out = out.data();
    stream_.avail_out = clamp_uint(out.size());
    int status = inflate(&stream_, Z_NO_FLUSH);
    // Progress is measured from what the library left unread and unwritten, before the status is
    // judged.
    Step step{in.size() - stream_.avail_in, out.size() - stream_.avail_out, status == Z_STREAM_END};
    // Z_BUF_ERROR only means no progress was possible; the decode loop then decides between
    // truncation and corruption.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return fail(corrupt_error());
    return step;
  }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

class Bzip2Decoder final : public StreamDecoder {
 public:
  Bzip2Decoder(CompressedInput& input, const std::string& entry) : StreamDecoder(input, entry, "bzip2") {}
  ~Bzip2Decoder() override {
    if (initialised_) BZ2_bzDecompressEnd(&stream_);
  }
  Result<void> init() {
    // Zero verbosity and the normal (not small) memory mode.
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return fail(corrupt_error());
    initialised_ = true;
    return {};
  }

 protected:
  Result<Step> run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
    stream_.avail_in = clamp_uint(in.size());
    stream_.next_out = reinterpret_cast<char*>(out.data());
    stream_.avail_out = clamp_uint(out.size());
    int status = BZ2_bzDecompress(&stream_);
    Step step{in.size() - stream_.avail_in, out.size() - stream_.avail_out, status == BZ_STREAM_END};
    if (status != BZ_OK && status != BZ_STREAM_END) return fail(corrupt_error());
    return step;
  }

 private:
  bz_stream stream_{};
  bool initialised_ = false;
};

// LZMA (method 14) and XZ (method 95) share liblzma's stream.
class LzmaDecoder final : public StreamDecoder {
 public:
  LzmaDecoder(CompressedInput& input, const std::string& entry, std::string_view method)
      : StreamDecoder(input, entry, method) {}
  // LZMA_STREAM_INIT lets lzma_end run even when no decoder was ever attached to the stream.
  ~LzmaDecoder() override { lzma_end(&stream_); }
  // Lets the factory code attach either a raw LZMA1 decoder or a full .xz stream decoder to this
  // stream.
  lzma_stream& stream() { return stream_; }

 protected:
  Result<Step> run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
    stream_.next_in = in.data();
    stream_.avail_in = in.size();
    stream_.next_out = out.data();
    stream_.avail_out = out.size();
    lzma_ret status = lzma_code(&stream_, LZMA_RUN);
    Step step{in.size() - stream_.avail_in, out.size() - stream_.avail_out, status == LZMA_STREAM_END};
    // Memory failures get their own message instead of the invalid-data one.
    if (status == LZMA_MEMLIMIT_ERROR || status == LZMA_MEM_ERROR) {
      return fail(AppError::message("entry needs too much memory to decompress"));
    }
    if (status != LZMA_OK && status != LZMA_STREAM_END && status != LZMA_BUF_ERROR) return fail(corrupt_error());
    return step;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class ZstdDecoder final : public StreamDecoder {
 public:
  ZstdDecoder(CompressedInput& input, const std::string& entry) : StreamDecoder(input, entry, "zstd") {}
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  Result<void> init() {
    context_ = ZSTD_createDCtx();
    // With the window limit set, frames that ask for a larger window fail in ZSTD_decompressStream
    // and are reported as invalid data.
    if (context_ == nullptr || ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, zstd_window_log_max))) {
      return fail(corrupt_error());
    }
    return {};
  }

 protected:
  Result<Step> run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    std::size_t status = ZSTD_decompressStream(context_, &output, &input);
    if (ZSTD_isError(status)) return fail(corrupt_error());
    // A return of 0 means a frame was fully decoded and flushed, which ends the stream here.
    return Step{input.pos, output.pos, status == 0};
  }

 private:
  ZSTD_DCtx* context_ = nullptr;
};

// Reads exactly out.size() bytes of the compressed data.
Result<void> read_exact(CompressedInput& input, std::span<std::uint8_t> out, const std::string& entry) {
  // Copies across as many chunks as it takes. Input that empties early is truncation, named as
  // lzma because make_lzma_decoder is its caller.
  std::size_t done = 0;
  while (done < out.size()) {
    auto in = input.available();
    if (!in) return fail(in.error());
    if (in->empty()) return fail(AppError::message(fmt::format("unexpected end of lzma data in entry: {}", entry)));
    std::size_t count = std::min(in->size(), out.size() - done);
    std::memcpy(out.data() + done, in->data(), count);
    input.consume(count);
    done += count;
  }
  return {};
}

// Method 14 starts with a version, the size of the properties and the five
// properties bytes; the raw LZMA1 data follows, with an end marker when flag
// bit 1 is set.
Result<std::unique_ptr<Decoder>> make_lzma_decoder(std::uint16_t flags, std::uint64_t declared_size,
                                                   CompressedInput& input, const std::string& entry) {
  // Two version bytes (not checked), a little-endian properties size that must be 5, and the five
  // properties bytes at offset 4.
  std::uint8_t header[9];
  if (auto read = read_exact(input, header, entry); !read) return fail(read.error());
  if (header[2] != 5 || header[3] != 0) return fail(corrupt("lzma", entry));

  // The filter list ends with an entry whose id is LZMA_VLI_UNKNOWN.
  lzma_filter filters[2]{{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  // On success this allocates the options structure, which is freed below on both the set-up and
  // the refused path.
  if (lzma_properties_decode(&filters[0], nullptr, header + 4, 5) != LZMA_OK) return fail(corrupt("lzma", entry));
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  const bool has_end_marker = (flags & 0x0002) != 0;
  // With an end marker the size is left unknown; otherwise the declared uncompressed size bounds
  // the output. A size of 0x100000002 splits into a low word of 2 and a high word of 1.
  const std::uint64_t size = has_end_marker ? LZMA_VLI_UNKNOWN : declared_size;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = static_cast<std::uint32_t>(size & 0xFFFFFFFF);
  options->ext_size_high = static_cast<std::uint32_t>(size >> 32);

  auto decoder = std::make_unique<LzmaDecoder>(input, entry, "lzma");
  lzma_ret status = LZMA_MEMLIMIT_ERROR;
  // Memory use is checked first. If it exceeds the 512 MiB limit, status stays LZMA_MEMLIMIT_ERROR
  // and the decoder is never set up.
  if (lzma_raw_decoder_memusage(filters) <= lzma_memory_limit) status = lzma_raw_decoder(&decoder->stream(), filters);
  free(options);
  if (status == LZMA_MEMLIMIT_ERROR) return fail(AppError::message("entry needs too much memory to decompress"));
  if (status != LZMA_OK) return fail(corrupt("lzma", entry));
  return std::unique_ptr<Decoder>(std::move(decoder));
}

// Runs init and then upcasts. If init fails, the unique_ptr destroys the decoder, whose destructor
// frees only what init managed to set up.
template <class D>
Result<std::unique_ptr<Decoder>> initialised(std::unique_ptr<D> decoder) {
  if (auto ready = decoder->init(); !ready) return fail(ready.error());
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace

Result<std::unique_ptr<Decoder>> make_decoder(std::uint16_t method, std::uint16_t flags,
                                              std::uint64_t declared_size, CompressedInput& input,
                                              const std::string& entry_name) {
  // Method numbers with no case here fall out of the switch into the unsupported-method error.
  switch (static_cast<ZipMethod>(method)) {
    case ZipMethod::Stored:
      return std::make_unique<StoredDecoder>(input);
    case ZipMethod::Deflate:
      return initialised(std::make_unique<DeflateDecoder>(input, entry_name));
    case ZipMethod::Deflate64:
      return make_deflate64_decoder(input, entry_name);
    case ZipMethod::Bzip2:
      return initialised(std::make_unique<Bzip2Decoder>(input, entry_name));
    case ZipMethod::Lzma:
      return make_lzma_decoder(flags, declared_size, input, entry_name);
    case ZipMethod::Xz: {
      auto decoder = std::make_unique<LzmaDecoder>(input, entry_name, "xz");
      // Reads a full .xz stream, headers and checks included, under the same memory limit and with
      // no flags.
      if (lzma_stream_decoder(&decoder->stream(), lzma_memory_limit, 0) != LZMA_OK) {
        return fail(corrupt("xz", entry_name));
      }
      return std::unique_ptr<Decoder>(std::move(decoder));
    }
    case ZipMethod::Zstd:
      return initialised(std::make_unique<ZstdDecoder>(input, entry_name));
  }
  return fail(AppError::message(fmt::format("unsupported compression method {} in entry: {}", method, entry_name)));
}

}  // namespace qv::archive
