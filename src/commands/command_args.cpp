/*
 * Typed readers over the decoded argument slots. Each looks up its key through slot() and takes
 * the variant alternative its name promises.
 */
#include "commands/command_args.h"

#include <stdexcept>

namespace qv {

// A body asking for a key its table row does not declare is a programming error.
const CommandArgs::Slot& CommandArgs::slot(std::string_view key) const {
  auto found = slots_.find(key);
  if (found == slots_.end()) throw std::logic_error("undeclared command argument: " + std::string(key));
  return found->second;
}

// std::get throws std::bad_variant_access when the row declared another kind, for example str() on
// an OptionalString key that was absent.
const std::string& CommandArgs::str(std::string_view key) const { return std::get<std::string>(slot(key)); }

std::optional<std::string> CommandArgs::opt_str(std::string_view key) const {
  const Slot& s = slot(key);
  // Any other alternative is read as a string, so calling opt_str on a key declared
  // OptionalBoolean throws.
  if (std::holds_alternative<std::monostate>(s)) return std::nullopt;
  return std::get<std::string>(s);
}

bool CommandArgs::boolean(std::string_view key) const { return std::get<bool>(slot(key)); }

std::optional<bool> CommandArgs::opt_bool(std::string_view key) const {
  const Slot& s = slot(key);
  if (std::holds_alternative<std::monostate>(s)) return std::nullopt;
  return std::get<bool>(s);
}

std::uint32_t CommandArgs::u32(std::string_view key) const { return std::get<std::uint32_t>(slot(key)); }

const Json& CommandArgs::value(std::string_view key) const { return std::get<Json>(slot(key)); }

}  // namespace qv
