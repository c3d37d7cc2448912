#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "storage/skins/skin_files.h"

namespace qv {

// A skin file that a command replaces or removes before it saves the account
// record: the previous file is renamed to a hidden sibling of the same form as
// a temporary one (new_sibling_name: it carries the process id, so a later
// command removes it once that process is gone), never read into memory,
// whatever its size, and stays there until the save decides. A failed save
// puts it back; a successful one drops it. Either change first removes the
// siblings that killed processes left of the same target.
struct SetAside {
  std::optional<std::string> backup;  // the sibling holding the previous file
  bool target_written = false;        // the target now holds new bytes
};

// Puts `bytes` in place of the target, keeping the previous file aside.
std::expected<SetAside, std::string> replace_setting_aside(const HeldFolder& folder, std::string_view name,
                                                           std::string_view bytes);

// Takes the target away, keeping it aside; a missing target sets nothing aside.
std::expected<SetAside, std::string> remove_setting_aside(const HeldFolder& folder, std::string_view name);

// Undoes either: the previous file back at the target, or the new one removed
// when there was none before.
std::expected<void, std::string> put_back(const HeldFolder& folder, std::string_view name, const SetAside& aside);

// Removes the kept previous file once the change stands. A sibling that cannot
// be removed leaves the change standing: the new state is already in place.
void drop_set_aside(const HeldFolder& folder, const SetAside& aside);

}  // namespace qv
