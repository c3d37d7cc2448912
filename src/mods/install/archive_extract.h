#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "archive/zip_archive.h"
#include "fs/safe_path.h"
#include "mods/held_dir.h"
#include "net/body_parts.h"

namespace qv {

// What one world or modpack archive may put on disk: each entry at most 1 GiB,
// all entries together at most 4 GiB.
inline constexpr std::uint64_t kExtractEntryCap = 1'073'741'824;
inline constexpr std::uint64_t kExtractTotalCap = 4'294'967'296;

// The archive's ZIP limits: the entry cap, and no cap on the sum of what the
// entries declare, which copy_archive_entry_limited bounds by what they give.
archive::ZipLimits extraction_limits();

// The downloaded archive `name` of `folder`, opened as ZIP. A file that cannot
// be opened gives the system's text alone, one that is no readable ZIP
// `open_failure` followed by the reader's text.
std::expected<archive::ZipArchive, std::string> open_downloaded_archive(const HeldDir& folder, const SafeName& name,
                                                                        std::string_view open_failure);

// Copies entry `index` into the open file `fd` in pieces of up to 64 KiB and
// gives its byte count. `archive_total` counts every entry copied from the
// archive; once the entry passes kExtractEntryCap or the total passes
// kExtractTotalCap the copy fails with "Archive exceeds safe extraction
// limits" and the piece that crossed is not written. Read failures (CRC and
// decompression faults included) and write failures give their bare text.
// `digest`, when given, sees every byte written.
std::expected<std::uint64_t, std::string> copy_archive_entry_limited(const archive::ZipArchive& archive,
                                                                     std::size_t index, int fd,
                                                                     std::uint64_t& archive_total,
                                                                     net::Digest* digest = nullptr);

// Creates the file at `relative` below the staging folder `staging`, with the
// folders on its way, and copies entry `index` into it as
// copy_archive_entry_limited does; the file is created only when nothing is
// there; the caller syncs it before relying on it. Gives the entry's byte count.
std::expected<std::uint64_t, std::string> extract_entry_to(const archive::ZipArchive& archive, std::size_t index,
                                                           const HeldDir& staging, std::string_view relative,
                                                           std::uint64_t& archive_total,
                                                           net::Digest* digest = nullptr);

}  // namespace qv
