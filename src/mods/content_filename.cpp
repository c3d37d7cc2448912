/*
 * Checks one user-given item name against the rules of a content type and returns it trimmed as a
 * SafeName. The traversal checks shared by all types run first, then the type's character and
 * ending rules, then SafeName::parse as the last gate.
 */
#include "mods/content_filename.h"

#include "core/unicode_text.h"
#include "mods/content_dir.h"

namespace qv {
namespace {

using Checked = std::expected<SafeName, std::string>;

Checked refuse(std::string_view text) { return std::unexpected(std::string(text)); }

bool has_ending(std::string_view name, std::string_view plain) {
  // Case-sensitive, and only one ".disabled" is allowed: "a.jar.disabled" passes, while "A.JAR"
  // and "a.jar.disabled.disabled" do not.
  return name.ends_with(plain) || name.ends_with(std::string(plain) + ".disabled");
}

}  // namespace

Checked validate_content_filename(std::string_view filename, const std::optional<std::string>& content_type) {
  constexpr std::string_view traversal = "Path traversal characters not allowed in filename";
  std::string_view name = trim_unicode_white_space(filename);
  if (name.empty()) return refuse("Filename cannot be empty");
  // Runs before the type rules, so ".." anywhere, even in "a..b.jar", is refused for every type.
  if (name.find("..") != std::string_view::npos || name.find_first_of("/\\") != std::string_view::npos)
    return refuse(traversal);

  std::string_view illegal = "Filename contains illegal characters";
  switch (normalize_content_type(content_type)) {
    case ContentType::Mods:
    case ContentType::Plugins:
      // For jar and zip types a ':' is reported as traversal; maps and modpacks report it as an
      // illegal character.
      if (name.find(':') != std::string_view::npos) return refuse(traversal);
      if (!has_ending(name, ".jar")) return refuse("Mod file must have .jar or .jar.disabled extension");
      break;
    case ContentType::Shaders:
    case ContentType::ResourcePacks:
      if (name.find(':') != std::string_view::npos) return refuse(traversal);
      if (!has_ending(name, ".zip")) return refuse("File must have .zip or .zip.disabled extension");
      break;
    case ContentType::Maps:
      if (name.find_first_of(":*?\"<>|") != std::string_view::npos) return refuse(illegal);
      break;
    case ContentType::Modpacks:
      illegal = "Modpack name contains illegal characters";
      if (name.find_first_of(":*?\"<>|") != std::string_view::npos) return refuse(illegal);
      break;
  }
  // "." alone, control characters and over-long names cannot name an item of the folder.
  auto safe = SafeName::parse(name);
  // A parse failure reports the type's illegal-characters wording, which for modpacks is the
  // modpack one.
  if (!safe) return refuse(illegal);
  return *safe;
}

}  // namespace qv
