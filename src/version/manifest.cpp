/*
 * Reads the version manifest into VersionManifestData with strict rules. Each record (manifest,
 * latest, entry) may be an object or an array in field order, every declared field must be present
 * as a string or the right nested record, and unknown object keys are ignored. Reading from text
 * first parses strictly, then runs a streaming pass over the same text that rejects a record field
 * given twice, then reads the parsed value. version_manifest_to_json writes the records back in
 * object form.
 */
#include "version/manifest.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <span>

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kManifestFields{"latest", "versions"};
constexpr std::array<std::string_view, 2> kLatestFields{"release", "snapshot"};
constexpr std::array<std::string_view, 6> kEntryFields{"id", "type", "url", "time", "releaseTime", "sha1"};

AppError invalid_type(const Json& value, std::string_view expected) {
  return AppError::json(fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

using FieldReader = std::function<Result<void>(std::size_t field, const Json& value)>;

// A record is an object keyed by its field names or an array of its field
// values in declaration order; unknown keys are skipped.
Result<void> read_record(const Json& value, std::string_view name, std::span<const std::string_view> fields,
                         const FieldReader& read_field) {
  if (value.is_object()) {
    // seen marks declared fields met in any order; a field error is returned at once, in the
    // document's key order, before any missing-field check.
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : value.items()) {
      // Keys compare exactly, so a key in different case is unknown and skipped.
      const auto found = std::ranges::find(fields, key);
      if (found == fields.end()) continue;
      const auto index = static_cast<std::size_t>(found - fields.begin());
      seen[index] = true;
      if (auto read = read_field(index, member); !read) return read;
    }
    for (std::size_t index = 0; index < fields.size(); ++index) {
      if (!seen[index]) return fail(AppError::json(fmt::format("missing field `{}`", fields[index])));
    }
    return {};
  }
  if (value.is_array()) {
    for (std::size_t index = 0; index < fields.size(); ++index) {
      // Example for LatestVersions from ["a"]: index 0 reads, index 1 is past the end, giving
      // "invalid length 1, expected struct LatestVersions with 2 elements".
      if (index >= value.size()) {
        return fail(AppError::json(
            fmt::format("invalid length {}, expected struct {} with {} elements", index, name, fields.size())));
      }
      if (auto read = read_field(index, value[index]); !read) return read;
    }
    // Extra elements are reported only after every declared field read successfully; ["a","b","c"]
    // gives "invalid length 3".
    if (value.size() > fields.size()) {
      return fail(AppError::json(fmt::format("invalid length {}, expected fewer elements in array", value.size())));
    }
    return {};
  }
  return fail(invalid_type(value, fmt::format("struct {}", name)));
}

Result<LatestVersions> read_latest(const Json& value) {
  LatestVersions latest;
  // Field 0 is release and field 1 snapshot, matching the order of kLatestFields.
  auto read = read_record(value, "LatestVersions", kLatestFields, [&](std::size_t field, const Json& member) -> Result<void> {
    auto text = read_text(member);
    if (!text) return fail(text.error());
    (field == 0 ? latest.release : latest.snapshot) = std::move(*text);
    return {};
  });
  if (!read) return fail(read.error());
  return latest;
}

Result<VersionEntry> read_entry(const Json& value) {
  VersionEntry entry;
  // slots follows the order of kEntryFields, so the field index picks the member to fill.
  std::string* const slots[] = {&entry.id, &entry.type, &entry.url, &entry.time, &entry.releaseTime, &entry.sha1};
  auto read = read_record(value, "VersionEntry", kEntryFields, [&](std::size_t field, const Json& member) -> Result<void> {
    auto text = read_text(member);
    if (!text) return fail(text.error());
    *slots[field] = std::move(*text);
    return {};
  });
  if (!read) return fail(read.error());
  return entry;
}

Result<std::vector<VersionEntry>> read_entries(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<VersionEntry> entries;
  entries.reserve(value.size());
  for (const Json& element : value) {
    auto entry = read_entry(element);
    // The first bad entry fails the whole list.
    if (!entry) return fail(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// A parsed value has already merged repeated keys, so this pass walks the text
// and stops at the first record field given twice. Keys outside the three
// records, and unknown keys inside them, may repeat freely.
class DuplicateFieldScan : public nlohmann::json_sax<Json> {
 public:
  // Set to the first repeated record field; the scan stops there.
  std::optional<std::string> duplicate;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Returning false stops the parse; the strict parse has already rejected bad syntax before this
  // scan runs.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool key(string_t& key) override {
    Frame& frame = frames_.back();
    // The key is kept for child_shape, which uses it to type the value that follows.
    frame.key = key;
    const auto fields = fields_of(frame.shape);
    // Only declared field names of this frame's record are tracked; frames of shape Other have no
    // fields, so nothing repeats there.
    if (std::ranges::find(fields, key) == fields.end()) return true;
    if (std::ranges::find(frame.seen, key) != frame.seen.end()) {
      duplicate = key;
      return false;
    }
    frame.seen.push_back(key);
    return true;
  }

 private:
  enum class Shape { Other, Manifest, Latest, Entry, EntryList };
  // One open object or array: its shape, the last key read, how many children of an array have
  // started, and which declared fields appeared.
  struct Frame {
    Shape shape = Shape::Other;
    bool is_array = false;
    std::size_t next_index = 0;
    std::string key;
    std::vector<std::string> seen;
  };
  std::vector<Frame> frames_;

  static std::span<const std::string_view> fields_of(Shape shape) {
    switch (shape) {
      case Shape::Manifest: return kManifestFields;
      case Shape::Latest: return kLatestFields;
      case Shape::Entry: return kEntryFields;
      default: return {};
    }
  }

  // What the value that starts now stands for, from its place in its parent.
  Shape child_shape() {
    // The outermost value is the manifest itself.
    if (frames_.empty()) return Shape::Manifest;
    Frame& parent = frames_.back();
    if (parent.is_array) {
      // Every child, scalars included, advances the index, so positions in the array form of the
      // manifest stay right: element 0 is latest, element 1 the entry list.
      const std::size_t index = parent.next_index++;
      if (parent.shape == Shape::EntryList) return Shape::Entry;
      if (parent.shape == Shape::Manifest) return index == 0 ? Shape::Latest : index == 1 ? Shape::EntryList : Shape::Other;
      return Shape::Other;
    }
    // In object form the key just read decides: "latest" or "versions" under the manifest.
    if (parent.shape == Shape::Manifest) {
      if (parent.key == "latest") return Shape::Latest;
      if (parent.key == "versions") return Shape::EntryList;
    }
    return Shape::Other;
  }

  bool scalar() {
    // Called only for the index it advances; a scalar opens no frame.
    child_shape();
    return true;
  }
  bool open(bool is_array) {
    Frame frame;
    frame.shape = child_shape();
    frame.is_array = is_array;
    frames_.push_back(std::move(frame));
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }
};

}  // namespace

Result<VersionManifestData> read_version_manifest(const Json& document) {
  VersionManifestData manifest;
  auto read = read_record(document, "VersionManifestData", kManifestFields,
                          [&](std::size_t field, const Json& member) -> Result<void> {
                            if (field == 0) {
                              auto latest = read_latest(member);
                              if (!latest) return fail(latest.error());
                              manifest.latest = std::move(*latest);
                            } else {
                              auto entries = read_entries(member);
                              if (!entries) return fail(entries.error());
                              manifest.versions = std::move(*entries);
                            }
                            return {};
                          });
  if (!read) return fail(read.error());
  return manifest;
}

Result<VersionManifestData> read_version_manifest(std::string_view text) {
  auto document = parse_json_strict(text);
  // Syntax errors are reported before duplicates; the duplicate scan runs only on text that
  // parsed.
  if (!document) return fail(AppError::json(document.error().display()));
  DuplicateFieldScan scan;
  Json::sax_parse(text, &scan);
  // Example: an entry with "id" twice fails with "duplicate field `id`", though the parsed value
  // holds a single id.
  if (scan.duplicate) return fail(AppError::json(fmt::format("duplicate field `{}`", *scan.duplicate)));
  return read_version_manifest(*document);
}

Json version_manifest_to_json(const VersionManifestData& manifest) {
  Json versions = Json::array();
  for (const VersionEntry& entry : manifest.versions) {
    versions.push_back(Json{{"id", entry.id},
                            {"type", entry.type},
                            {"url", entry.url},
                            {"time", entry.time},
                            {"releaseTime", entry.releaseTime},
                            {"sha1", entry.sha1}});
  }
  // Object form is used whichever form the input had; entries keep their order.
  return Json{{"latest", {{"release", manifest.latest.release}, {"snapshot", manifest.latest.snapshot}}},
              {"versions", std::move(versions)}};
}

}  // namespace qv
