/*
 * Works out the resource pack format for an installed game version. resource_pack_format opens the
 * version's client JAR in the game directory, reads version.json from it and takes
 * pack_version.resource. Any failure along that path falls back to pack_format_from_version_id,
 * which splits the id into numbers and looks them up in two fixed tables. Neither path reports an
 * error, so the caller always gets a format.
 */
#include "storage/skin_setup/pack_format.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "archive/zip_archive.h"
#include "core/json.h"
#include "fs/dir_ops.h"
#include "fs/safe_path.h"

namespace qv {
namespace {

// A version.json is a few hundred bytes; anything near this is not one.
constexpr std::uint64_t kMaxVersionJsonBytes = 1024 * 1024;

// Every failure returns nullopt so the caller can fall back to the table. That covers an id
// rejected by the path parsers, a missing folder or JAR, an unreadable archive, a missing or
// oversized entry, and invalid JSON.
std::optional<Json> version_json_of_client_jar(const GameDir& game, std::string_view version_id) {
  auto folder_path = RelativePath::parse("versions/" + std::string(version_id));
  auto jar_name = SafeName::parse(std::string(version_id) + ".jar");
  if (!folder_path || !jar_name) return std::nullopt;
  auto folder = game.open_dir(*folder_path, false);
  if (!folder) return std::nullopt;
  auto jar = open_file_for_reading(folder->get(), *jar_name);
  if (!jar) return std::nullopt;
  struct stat info {};
  if (::fstat(jar->get(), &info) != 0) return std::nullopt;
  // The archive reads from the opened descriptor, using the size that fstat reports for that same
  // descriptor.
  auto source = std::make_shared<archive::FileSource>(std::move(*jar), static_cast<std::uint64_t>(info.st_size));
  auto zip = archive::ZipArchive::open_source(std::move(source), archive::ZipLimits{});
  if (!zip) return std::nullopt;
  auto index = zip->find("version.json");
  if (!index) return std::nullopt;
  auto bytes = zip->read_entry(*index, kMaxVersionJsonBytes);
  if (!bytes) return std::nullopt;
  auto value = parse_json_strict(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Values of 0 or below become 0, and values at or above the 32-bit maximum become that maximum.
std::uint32_t clamped(double value) {
  if (value <= 0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

std::optional<PackFormat> format_of(const Json& resource) {
  if (resource.is_number_unsigned()) return PackFormat{static_cast<std::uint32_t>(resource.get<std::uint64_t>()), 0};
  if (resource.is_number()) {
    // A non-integer is read as major, with the first decimal digit as minor. Example: 3.2 gives
    // {3, 2} and 69.0 gives {69, 0}; a negative integer such as -5 gives {0, 0}.
    const double value = resource.get<double>();
    const double whole = std::floor(value);
    return PackFormat{clamped(whole), clamped(std::round((value - whole) * 10))};
  }
  // The object form needs both "major" and "minor" as unsigned integers; anything else gives
  // nullopt.
  if (resource.is_object()) {
    auto major = resource.find("major");
    auto minor = resource.find("minor");
    if (major != resource.end() && minor != resource.end() && major->is_number_unsigned() &&
        minor->is_number_unsigned())
      return PackFormat{static_cast<std::uint32_t>(major->get<std::uint64_t>()),
                        static_cast<std::uint32_t>(minor->get<std::uint64_t>())};
  }
  return std::nullopt;
}

// The parts of the id that read as unsigned 32-bit numbers ("+" allowed).
std::vector<std::uint32_t> version_numbers(std::string_view id) {
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  while (start <= id.size()) {
    std::size_t end = id.find('.', start);
    if (end == std::string_view::npos) end = id.size();
    std::string_view part = id.substr(start, end - start);
    if (part.starts_with('+')) part.remove_prefix(1);
    std::uint32_t value = 0;
    auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (!part.empty() && error == std::errc() && rest == part.data() + part.size()) numbers.push_back(value);
    start = end + 1;
  }
  return numbers;
}

// Minors 9 to 21 map as listed; any other minor, below 9 or above 21, gives 1.
std::uint32_t two_number_format(std::uint32_t minor) {
  switch (minor) {
    case 9:
    case 10: return 2;
    case 11:
    case 12: return 3;
    case 13:
    case 14: return 4;
    case 15:
    case 16: return 5;
    case 17: return 7;
    case 18: return 8;
    case 19: return 9;
    case 20: return 15;
    case 21: return 34;
    default: return 1;
  }
}

std::uint32_t three_number_format(std::uint32_t minor, std::uint32_t patch) {
  switch (minor) {
    case 21:
      if (patch <= 1) return 34;
      if (patch <= 3) return 42;
      if (patch == 4) return 46;
      if (patch == 5) return 55;
      if (patch == 6) return 63;
      if (patch <= 8) return 64;
      if (patch <= 10) return 69;
      return 75;
    case 20:
      if (patch <= 1) return 15;
      if (patch == 2) return 18;
      if (patch <= 4) return 22;
      return 32;
    case 19:
      if (patch <= 2) return 9;
      if (patch == 3) return 12;
      return 13;
    case 18: return 8;
    case 17: return 7;
    case 16: return patch <= 1 ? 5 : 6;
    default: return minor >= 9 && minor <= 15 ? two_number_format(minor) : 1;
  }
}

}  // namespace

PackFormat pack_format_from_version_id(std::string_view version_id) {
  const auto numbers = version_numbers(version_id);
  // Fewer than two numbers, as in "1" or an id with no numeric parts, gives {1, 0}.
  if (numbers.size() < 2) return {1, 0};
  // When the first number is 26 or more, a second number of 0 or 1 gives 84, and any other gives
  // 88.
  if (numbers[0] >= 26) return {numbers[1] <= 1 ? 84u : 88u, 0};
  // Any first number other than 1 that is below 26 gives {1, 0}.
  if (numbers[0] != 1) return {1, 0};
  if (numbers.size() == 2) return {two_number_format(numbers[1]), 0};
  return {three_number_format(numbers[1], numbers[2]), 0};
}

PackFormat resource_pack_format(const GameDir& game, std::string_view version_id) {
  if (auto version = version_json_of_client_jar(game, version_id)) {
    // end() marks "not found" when version.json is not an object, so find is called only on
    // objects.
    auto pack_version = version->is_object() ? version->find("pack_version") : version->end();
    if (pack_version != version->end() && pack_version->is_object()) {
      auto resource = pack_version->find("resource");
      if (resource != pack_version->end())
        if (auto format = format_of(*resource)) return *format;
    }
  }
  return pack_format_from_version_id(version_id);
}

}  // namespace qv
