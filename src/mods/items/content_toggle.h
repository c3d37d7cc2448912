#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Switches one content item off (".disabled" appended to its name) or on
// (every trailing ".disabled" removed); for "{id}.modpack" the installed
// modpack as a whole, with its registry record. Nothing is renamed over an
// existing entry. Answers the item's new state (true: enabled).
std::expected<bool, std::string> toggle_mod(std::string_view game_dir, std::string_view filename,
                                            const std::optional<std::string>& subfolder,
                                            const std::optional<std::string>& content_type);

// Puts every item of one content type, or of mods, shaders, resource packs,
// maps and modpacks at once (type absent or exactly "all"), into the state
// `enable` asks for. Items whose switched name is taken are skipped. Answers
// how many files, folders and modpack records changed.
std::expected<std::uint32_t, std::string> toggle_all_mods(std::string_view game_dir,
                                                          const std::optional<std::string>& content_type,
                                                          const std::optional<std::string>& subfolder, bool enable);

}  // namespace qv
