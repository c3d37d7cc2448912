#pragma once

#include <expected>
#include <string>
#include <vector>

#include "mods/changes/content_lock.h"
#include "mods/modpacks/modpack_registry.h"

namespace qv {

// Removes records[index] from the registry of the locked game directory,
// deleting each file it owns that is unchanged since the install (its SHA-512
// equals the recorded one, in either jar state) and that no other record
// lists. Each file is deleted once, however many of the record's paths lead
// to it. `records` is the registry as read under the lock.
std::expected<void, std::string> delete_installed_modpack(const ContentLock& lock, std::vector<ModpackRecord> records,
                                                          std::size_t index);

}  // namespace qv
