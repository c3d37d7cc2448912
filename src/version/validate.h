#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "fs/safe_path.h"

namespace qv {

// An installed-version id that passed validate_version_id, the only maker of one.
// It is always one plain folder name.
class VersionId {
 public:
  const std::string& text() const { return name_.text(); }
  const SafeName& name() const { return name_; }

 private:
  friend std::expected<VersionId, std::string> validate_version_id(std::string_view id);
  explicit VersionId(SafeName name) : name_(std::move(name)) {}
  SafeName name_;
};

// An installed-version id, the name of a folder under `versions`: 1 to 64 bytes of
// ASCII letters, digits, inner spaces, "-", "." and "_", never "." alone nor "..".
// Fails with the message of the first rule broken; callers choose how to wrap it.
std::expected<VersionId, std::string> validate_version_id(std::string_view id);

// A game or loader version before it goes into a URL or a maven path.
// Fails with Download "Invalid {label}".
Result<void> validate_minecraft_version(std::string_view text, std::string_view label, std::size_t max_bytes);

}  // namespace qv
