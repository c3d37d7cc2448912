/*
 * Parses a pack's modrinth.index.json into a ModrinthIndex and maps override entries of the
 * archive to paths below the game directory. The bytes are read twice: a strict parse with a depth
 * limit builds the document, then a SAX pass with RepeatedMemberFinder refuses a known member
 * given twice in one object. The read_* functions then walk the document, each filling its part of
 * the index and answering a fault whose location is a dotted path such as "files[2].hashes.sha1".
 * Unknown members are ignored; required members are checked after the other members are read, so a
 * type fault among those members is reported before a missing field.
 */
#include "mods/modpacks/modrinth_index.h"

#include <fmt/format.h>
#include <set>

#include "archive/enclosed_name.h"

namespace qv {
namespace {

// Which record an object or array of the index holds.
enum class Shape { Index, Files, File, Hashes, Env, Other };

// The listed members per shape are those the read_* functions take; any other member may repeat
// without a fault.
bool is_listed(Shape shape, std::string_view member) {
  switch (shape) {
    case Shape::Index:
      return member == "versionId" || member == "name" || member == "summary" || member == "files" ||
             member == "dependencies";
    case Shape::File:
      return member == "path" || member == "downloads" || member == "hashes" || member == "fileSize" ||
             member == "env";
    case Shape::Hashes: return member == "sha1" || member == "sha512";
    case Shape::Env: return member == "client";
    default: return false;
  }
}

// Finds a member of the index's records given twice in one object. The strict
// reader either refuses every repeated key or keeps the last; here only the
// listed members may not repeat, while "dependencies" and unknown members may.
class RepeatedMemberFinder final : public nlohmann::json_sax<Json> {
 public:
  // The first repeated member; key() then returns false, which ends the SAX pass.
  std::optional<std::string> repeated;

  // Scalars open no frame and change no shape, so each just lets the pass go on.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Each object or array pushes a frame whose shape comes from its parent frame and the member it
  // is the value of; the matching end pops it.
  bool start_object(std::size_t) override {
    frames_.push_back(Frame{child_shape(true), {}, {}});
    return true;
  }
  bool key(string_t& member) override {
    Frame& frame = frames_.back();
    // `seen` belongs to one frame, so "path" in two different file objects is fine, while "path"
    // twice in one file object stops the pass.
    if (is_listed(frame.shape, member) && !frame.seen.insert(member).second) {
      repeated = member;
      return false;
    }
    // The member is remembered so child_shape knows which member a nested object or array is the
    // value of.
    frame.key = member;
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    frames_.push_back(Frame{child_shape(false), {}, {}});
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  // The bytes already passed the strict parse; any error here only ends the pass.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    Shape shape;
    std::set<std::string, std::less<>> seen;
    // The member whose value is being read.
    std::string key;
  };
  std::vector<Frame> frames_;

  Shape child_shape(bool object) const {
    // The outermost object is the index; an outermost array is Other.
    if (frames_.empty()) return object ? Shape::Index : Shape::Other;
    const Frame& parent = frames_.back();
    switch (parent.shape) {
      // Only the array under "files" is Files; an object there is Other, and read_index then
      // refuses it as no array.
      case Shape::Index: return !object && parent.key == "files" ? Shape::Files : Shape::Other;
      case Shape::Files: return object ? Shape::File : Shape::Other;
      case Shape::File:
        // Below a file object, only the objects under "hashes" and "env" get their own shapes.
        if (object && parent.key == "hashes") return Shape::Hashes;
        if (object && parent.key == "env") return Shape::Env;
        return Shape::Other;
      default: return Shape::Other;
    }
  }
};

// A fault's text, or nothing when the value was read.
using Fault = std::optional<std::string>;

Fault invalid_type(std::string_view where, const Json& value, std::string_view expected) {
  return fmt::format("{}: invalid type: {}, expected {}", where, describe_json_value(value), expected);
}

// The type is checked before get, so get never throws.
Fault read_text(const Json& value, std::string_view where, std::string& out) {
  if (!value.is_string()) return invalid_type(where, value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

Fault read_optional_text(const Json& value, std::string_view where, std::optional<std::string>& out) {
  // A null value clears the target and counts as read.
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto fault = read_text(value, where, text)) return fault;
  out = std::move(text);
  return std::nullopt;
}

Fault require(const Json& object, std::string_view where, std::initializer_list<const char*> members) {
  for (const char* member : members)
    if (!object.contains(member)) return fmt::format("{}: missing field `{}`", where, member);
  return std::nullopt;
}

Fault read_hashes(const Json& value, const std::string& where, ModrinthIndexHashes& out) {
  if (!value.is_object()) return invalid_type(where, value, "an object");
  // Members are read in the object's order; other hash names are ignored, and both sha1 and sha512
  // must still be present afterwards.
  for (const auto& [key, member] : value.items()) {
    if (key == "sha1") {
      if (auto fault = read_text(member, where + ".sha1", out.sha1)) return fault;
    } else if (key == "sha512") {
      if (auto fault = read_text(member, where + ".sha512", out.sha512)) return fault;
    }
  }
  return require(value, where, {"sha1", "sha512"});
}

Fault read_env(const Json& value, const std::string& where, std::optional<ModrinthIndexFileEnv>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!value.is_object()) return invalid_type(where, value, "an object or null");
  ModrinthIndexFileEnv env;
  // A missing client leaves env.client empty, while env itself is still set.
  if (value.contains("client"))
    if (auto fault = read_optional_text(value["client"], where + ".client", env.client)) return fault;
  out = std::move(env);
  return std::nullopt;
}

Fault read_downloads(const Json& value, const std::string& where, std::vector<std::string>& out) {
  if (!value.is_array()) return invalid_type(where, value, "an array");
  // Sized first so each element is filled in place; the first bad element ends the read.
  out.resize(value.size());
  for (std::size_t i = 0; i < value.size(); ++i)
    if (auto fault = read_text(value[i], fmt::format("{}[{}]", where, i), out[i])) return fault;
  return std::nullopt;
}

Fault read_file(const Json& value, const std::string& where, ModrinthIndexFile& out) {
  if (!value.is_object()) return invalid_type(where, value, "an object");
  for (const auto& [key, member] : value.items()) {
    const std::string at = where + "." + key;
    Fault fault;
    if (key == "path") {
      fault = read_text(member, at, out.path);
    } else if (key == "downloads") {
      fault = read_downloads(member, at, out.downloads);
    } else if (key == "hashes") {
      // A fileSize of null leaves file_size as it was.
      fault = read_hashes(member, at, out.hashes);
    } else if (key == "fileSize") {
      // A plain integer only: a fraction or an exponent is no byte count.
      if (member.is_number_unsigned()) out.file_size = member.get<std::uint64_t>();
      else if (!member.is_null()) fault = invalid_type(at, member, "a non-negative integer or null");
    } else if (key == "env") {
      fault = read_env(member, at, out.env);
    }
    if (fault) return fault;
  }
  return require(value, where, {"path", "downloads", "hashes"});
}

Fault read_index(const Json& value, ModrinthIndex& out) {
  if (!value.is_object()) return invalid_type("index", value, "an object");
  for (const auto& [key, member] : value.items()) {
    Fault fault;
    if (key == "versionId") {
      fault = read_text(member, key, out.version_id);
    } else if (key == "name") {
      fault = read_text(member, key, out.name);
    } else if (key == "summary") {
      fault = read_optional_text(member, key, out.summary);
    } else if (key == "files") {
      // A non-array "files" returns at once instead of going through `fault`.
      if (!member.is_array()) return invalid_type(key, member, "an array");
      out.files.resize(member.size());
      // The loop stops at the first faulty file, whose fault is then returned.
      for (std::size_t i = 0; i < member.size() && !fault; ++i)
        fault = read_file(member[i], fmt::format("files[{}]", i), out.files[i]);
    } else if (key == "dependencies") {
      if (!member.is_object()) return invalid_type(key, member, "an object");
      // Each dependency value is kept as raw JSON of any type, without checks.
      for (const auto& [name, dependency] : member.items()) out.dependencies[name] = dependency;
    }
    if (fault) return fault;
  }
  return std::nullopt;
}

}  // namespace

std::expected<ModrinthIndex, std::string> parse_modrinth_index(std::string_view bytes) {
  // A depth of 127 caps nesting before the document is built.
  auto document = parse_json_strict(bytes, JsonLimits{.max_depth = 127});
  if (!document) return std::unexpected(document.error().display());
  RepeatedMemberFinder finder;
  // The pass's result is ignored; only `repeated` decides.
  Json::sax_parse(bytes.begin(), bytes.end(), &finder);
  if (finder.repeated) return std::unexpected(fmt::format("duplicate field `{}`", *finder.repeated));
  ModrinthIndex index;
  if (auto fault = read_index(*document, index)) return std::unexpected(std::move(*fault));
  return index;
}

std::expected<ModrinthIndex, std::string> read_modrinth_index(const archive::ZipArchive& archive) {
  auto found = archive.find(kModrinthIndexEntry);
  if (!found) return std::unexpected("no modrinth.index.json entry");
  const archive::ZipEntry& entry = archive.entries()[*found];
  // Both sizes from the archive's entry are checked before reading, and the read itself is capped
  // at the same limit.
  if (entry.uncompressed_size > kMaxModrinthIndexBytes || entry.compressed_size > kMaxModrinthIndexBytes)
    return std::unexpected(fmt::format("modrinth.index.json is larger than {} bytes", kMaxModrinthIndexBytes));
  auto bytes = archive.read_entry(*found, kMaxModrinthIndexBytes);
  if (!bytes) return std::unexpected(bytes.error().display());
  return parse_modrinth_index(*bytes);
}

std::optional<std::string> override_relative_path(const archive::ZipEntry& entry) {
  // Directories and names that enclosed_name rejects are no overrides.
  if (entry.is_directory()) return std::nullopt;
  auto name = entry.enclosed_name();
  if (!name) return std::nullopt;
  // "client-overrides/" is tried first; "overrides/config/a.txt" gives "config/a.txt", while
  // "overrides/" alone is skipped by the size check.
  for (std::string_view folder : {"client-overrides/", "overrides/"})
    if (name->starts_with(folder) && name->size() > folder.size()) return name->substr(folder.size());
  return std::nullopt;
}

}  // namespace qv
