#pragma once

#include <chrono>
#include <optional>

#include "archive/zip_archive.h"
#include "fs/safe_path.h"
#include "mods/held_dir.h"

namespace qv {

// When a listing stops looking inside archives. Each look is bounded by the
// caps below; the deadline bounds a folder full of them.
using PeekDeadline = std::chrono::steady_clock::time_point;

// How long one listing may spend opening archives; an ordinary folder of
// mods needs a small fraction of it.
inline constexpr std::chrono::seconds kPeekAllowance{5};

// Caps for an archive that merely lies in a content folder: a central
// directory of at most 100,000 entries and 16 MiB, and only entries up to the
// modpack index's size may be read.
archive::ZipLimits peek_limits();

// The regular file `name` of `folder` opened as a ZIP archive under
// peek_limits(), its central directory read; nothing when it is no such
// archive, is a link, or the deadline has passed.
std::optional<archive::ZipArchive> peek_archive(const HeldDir& folder, const SafeName& name, PeekDeadline deadline);

}  // namespace qv
