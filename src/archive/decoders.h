#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/entry_reader.h"

namespace qv::archive {

// A decoder for the entry's method reading from `input`, which outlives it.
Result<std::unique_ptr<Decoder>> make_decoder(std::uint16_t method, std::uint16_t flags,
                                              std::uint64_t declared_size, CompressedInput& input,
                                              const std::string& entry_name);

// Our own inflater for method 9 (Deflate64): 64 KiB window, long lengths, two extra distance codes.
std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput& input, const std::string& entry_name);

}  // namespace qv::archive
