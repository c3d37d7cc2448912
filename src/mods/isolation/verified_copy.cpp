/*
 * Makes file copies that are proven byte-equal before they take their final name. A copy is staged
 * under a hidden name beside the target, checked by comparing the SHA-512 of source and staged
 * file, synced, and then renamed into place. copy_mod_verified replaces a regular target unless it
 * already holds the same bytes, while add_mod_verified renames only onto a free name. Both share
 * the source and target checks, stage_copy and finalize_copy. The staged names carry a nanosecond
 * stamp, which remove_stale_copies parses back to delete copies begun at or after a given stamp.
 */
#include "mods/isolation/verified_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cerrno>
#include <fmt/format.h>
#include <optional>

#include "fs/dir_ops.h"
#include "mods/file_hash.h"
#include "mods/temp_names.h"

namespace qv {
namespace {

// The kernel copies without a trip through user space; a file system that
// cannot do that gets a plain read and write loop.
Result<void> copy_contents(int from, int to) {
  while (true) {
    // With a null offset, sendfile reads from and advances the source's own file offset, at most 1
    // << 30 bytes (1 GiB) per call; a return of 0 means end of file.
    ssize_t sent = ::sendfile(to, from, nullptr, 1 << 30);
    if (sent > 0) continue;
    if (sent == 0) return {};
    if (errno == EINTR) continue;
    // EINVAL or ENOSYS falls through to the read loop, which continues from the source's current
    // offset, so bytes already sent are not copied twice.
    if (errno != EINVAL && errno != ENOSYS) return fail(io_error(errno));
    break;
  }
  std::array<char, 65536> block;
  while (true) {
    ssize_t got = ::read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(io_error(errno));
    if (got == 0) return {};
    // A failed write ends the copy with that write's error.
    if (auto written = write_all(to, std::string_view(block.data(), static_cast<std::size_t>(got))); !written)
      return written;
  }
}

// The stamp of a copy's hidden name ".{name}.{stamp}.tmp".
std::optional<std::uint64_t> copy_stamp(std::string_view name) {
  // ".mod.jar.1700.tmp" loses ".tmp" to become ".mod.jar.1700", its last dot is followed by
  // "1700", and that gives stamp 1700.
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  const auto dot = name.rfind('.');
  // The last dot must sit at index 2 or later, so at least one name character comes before the
  // stamp; ".5.tmp" and "..5.tmp" are rejected.
  if (dot == std::string_view::npos || dot < 2) return std::nullopt;
  const std::string_view digits = name.substr(dot + 1);
  std::uint64_t stamp = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), stamp);
  // Rejects empty digits, a sign, a value that overflows 64 bits, and trailing characters such as
  // "12a".
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return stamp;
}

// A source that is a folder or a link is no mod file to copy. One that cannot
// be inspected is not refused here: opening it reports the failure.
std::expected<void, std::string> refuse_irregular_source(const HeldDir& dir, const SafeName& name) {
  // A Missing source also passes here, so opening it reports the real error.
  if (auto kind = entry_kind_at(dir.fd.get(), name.c_str());
      kind && *kind != EntryKind::Regular && *kind != EntryKind::Missing)
    return std::unexpected(fmt::format("Refusing to copy non-regular mod file: {}", (dir.path / name.text()).string()));
  return {};
}

// What stands at the target's name, not followed.
std::expected<EntryKind, std::string> inspect_target(const HeldDir& dir, const SafeName& name) {
  auto kind = entry_kind_at(dir.fd.get(), name.c_str());
  if (!kind)
    return std::unexpected(fmt::format("Failed to inspect {}: {}", (dir.path / name.text()).string(), kind.error().text));
  return *kind;
}

// A verified copy of a source beside its target, under a hidden name.
struct StagedCopy {
  SafeName name;
  std::string sha512;
};

// Copies the source to the staged name in the target's folder, proves the
// copy equal by SHA-512 and syncs it; on a failure no staged file remains.
std::expected<StagedCopy, std::string> stage_copy(const HeldDir& source_dir, const SafeName& source_name,
                                                  const HeldDir& target_dir, const SafeName& target_name) {
  const auto source_path = source_dir.path / source_name.text();
  auto stage_failure = [&](const std::string& reason) {
    return std::unexpected(fmt::format("Failed to stage {}: {}", source_path.string(), reason));
  };
  // A staged name too long to parse is reported as ENAMETOOLONG.
  auto staged_name = SafeName::parse(fmt::format(".{}.{}.tmp", target_name.text(), nanosecond_stamp()));
  if (!staged_name) return stage_failure(os_error_text(ENAMETOOLONG));
  auto source = open_file_for_reading(source_dir.fd.get(), source_name);
  if (!source) return stage_failure(source.error().text);
  // The exclusive create fails on a name that is already taken, instead of reusing whatever file
  // is there.
  auto staged = create_file_exclusive(target_dir.fd.get(), *staged_name);
  if (!staged) return stage_failure(staged.error().text);
  // Called on every failure after the create, so no staged file is left behind.
  auto discard_staged = [&] { ::unlinkat(target_dir.fd.get(), staged_name->c_str(), 0); };

  if (auto copied = copy_contents(source->get(), staged->get()); !copied) {
    discard_staged();
    return stage_failure(copied.error().text);
  }
  auto source_digest = sha512_file_hex(source_dir, source_name);
  // If the source digest failed, its error is carried into staged_digest, so one check covers both
  // hashes.
  auto staged_digest = source_digest ? sha512_file_hex(target_dir, *staged_name) : source_digest;
  if (!staged_digest) {
    discard_staged();
    return std::unexpected(staged_digest.error());
  }
  // The source is hashed after the copy, so a source that changed during the copy also fails here.
  if (*source_digest != *staged_digest) {
    discard_staged();
    return std::unexpected(fmt::format("Verification failed while copying {}", source_path.string()));
  }
  // The sync comes after verification and before the rename.
  if (::fsync(staged->get()) != 0) {
    const int error = errno;
    discard_staged();
    return stage_failure(os_error_text(error));
  }
  return StagedCopy{std::move(*staged_name), std::move(*staged_digest)};
}

// Gives the staged copy the target's name, replacing what is there or, with
// `noreplace`, only a free name; EEXIST is left to the caller. No staged file
// remains after a failure.
std::expected<void, int> finalize_copy(const HeldDir& target_dir, const StagedCopy& staged, const SafeName& target_name,
                                       bool noreplace) {
  // RENAME_NOREPLACE makes the rename fail with EEXIST on a taken name; without it the target is
  // replaced in one step.
  if (::renameat2(target_dir.fd.get(), staged.name.c_str(), target_dir.fd.get(), target_name.c_str(),
                  noreplace ? RENAME_NOREPLACE : 0) == 0)
    return {};
  const int error = errno;
  ::unlinkat(target_dir.fd.get(), staged.name.c_str(), 0);
  return std::unexpected(error);
}

std::unexpected<std::string> finalize_failure(const HeldDir& target_dir, const SafeName& target_name, int error) {
  return std::unexpected(
      fmt::format("Failed to finalize {}: {}", (target_dir.path / target_name.text()).string(), os_error_text(error)));
}

}  // namespace

std::expected<std::string, std::string> copy_mod_verified(const HeldDir& source_dir, const SafeName& source_name,
                                                          const HeldDir& target_dir, const SafeName& target_name) {
  if (auto refused = refuse_irregular_source(source_dir, source_name); !refused)
    return std::unexpected(refused.error());
  auto target_kind = inspect_target(target_dir, target_name);
  if (!target_kind) return std::unexpected(std::move(target_kind.error()));
  if (*target_kind != EntryKind::Missing && *target_kind != EntryKind::Regular)
    return std::unexpected(
        fmt::format("Refusing to replace non-regular file: {}", (target_dir.path / target_name.text()).string()));
  // For a regular target with equal bytes, nothing is staged and its digest is returned as the
  // copy's.
  if (*target_kind == EntryKind::Regular) {
    auto source_digest = sha512_file_hex(source_dir, source_name);
    if (!source_digest) return std::unexpected(source_digest.error());
    auto target_digest = sha512_file_hex(target_dir, target_name);
    if (!target_digest) return std::unexpected(target_digest.error());
    if (*source_digest == *target_digest) return source_digest;
  }
  auto staged = stage_copy(source_dir, source_name, target_dir, target_name);
  if (!staged) return std::unexpected(staged.error());
  if (auto placed = finalize_copy(target_dir, *staged, target_name, false); !placed)
    return finalize_failure(target_dir, target_name, placed.error());
  return std::move(staged->sha512);
}

std::expected<std::optional<std::string>, std::string> add_mod_verified(const HeldDir& source_dir,
                                                                        const SafeName& source_name,
                                                                        const HeldDir& target_dir,
                                                                        const SafeName& target_name) {
  if (auto refused = refuse_irregular_source(source_dir, source_name); !refused)
    return std::unexpected(refused.error());
  auto target_kind = inspect_target(target_dir, target_name);
  if (!target_kind) return std::unexpected(std::move(target_kind.error()));
  // Any existing entry (a file, a folder or a link) counts as taken, and the result is an empty
  // optional.
  if (*target_kind != EntryKind::Missing) return std::nullopt;
  auto staged = stage_copy(source_dir, source_name, target_dir, target_name);
  if (!staged) return std::unexpected(staged.error());
  if (auto placed = finalize_copy(target_dir, *staged, target_name, true); !placed) {
    // EEXIST means an entry appeared after the inspection, and it is treated like a name that was
    // taken from the start.
    if (placed.error() == EEXIST) return std::nullopt;
    return finalize_failure(target_dir, target_name, placed.error());
  }
  return std::move(staged->sha512);
}

void remove_stale_copies(const HeldDir& folder, std::uint64_t since) {
  // Unlink failures are ignored; a leftover copy stays for a later call.
  for (const auto& name : directory_entry_names(folder.fd.get())) {
    const auto stamp = copy_stamp(name);
    // With since 500, ".a.jar.499.tmp" stays and ".a.jar.500.tmp" goes; only regular files are
    // removed, never folders or links.
    if (stamp && *stamp >= since && entry_kind_at(folder.fd.get(), name.c_str()) == EntryKind::Regular)
      ::unlinkat(folder.fd.get(), name.c_str(), 0);
  }
}

}  // namespace qv
