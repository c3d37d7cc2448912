/*
 * Turns the installed-modpack registry text into records: a strict JSON parse, then read_record
 * takes each array element and sends every member to read_member by key for a type check. A fault
 * carries the ValuePath of the value it concerns, because the parsed tree keeps no positions. Only
 * when a fault is returned does position_text run ValueLocator over the original text to turn that
 * path into a line and column. The first fault ends decoding, so no partial list is returned.
 */
#include "mods/modpacks/registry_decode.h"

#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <variant>

#include "core/json.h"

namespace qv {
namespace {

// Where a value sits in the document: array positions and object keys.
using PathStep = std::variant<std::size_t, std::string>;
using ValuePath = std::vector<PathStep>;

struct Fault {
  std::string message;
  // The value the fault is about; a missing field is reported at the end of its record.
  ValuePath at;
};

// Finds a value of an already validated document again, to name its position:
// the document tree keeps none, and faults are rare enough to pay for a second look.
class ValueLocator {
 public:
  explicit ValueLocator(std::string_view text) : text_(text) {}

  // One past the last byte of the value at `path`.
  std::size_t end_of(const ValuePath& path) {
    // The text must be the one that parsed without error, because nothing here checks syntax. Each
    // step steps over a container's opening bracket, then moves to the element or member it names.
    skip_white_space();
    for (const auto& step : path) {
      ++pos_;  // '[' or '{'
      if (const auto* index = std::get_if<std::size_t>(&step)) {
        // Index 2 skips elements 0 and 1, each with the comma after it, which leaves pos_ on
        // element 2.
        for (std::size_t i = 0; i < *index; ++i) skip_member_value();
        skip_white_space();
      } else {
        // Members are read in order until the key matches. Repeated keys were refused at parse, so
        // the first match is the member the fault names.
        while (true) {
          skip_white_space();
          std::string key = read_key();
          skip_white_space();
          ++pos_;  // ':'
          skip_white_space();
          if (key == std::get<std::string>(step)) break;
          skip_member_value();
        }
      }
    }
    // pos_ now sits at the target value, and skipping it gives the end. For a missing field the
    // path names the record, so the end falls just past its closing brace.
    skip_value();
    return pos_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;

  void skip_white_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  void skip_string() {
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    ++pos_;
  }
  void skip_value() {
    char first = text_[pos_];
    if (first == '"') return skip_string();
    if (first != '[' && first != '{') {
      while (pos_ < text_.size() && std::string_view(",]} \t\n\r").find(text_[pos_]) == std::string_view::npos) ++pos_;
      return;
    }
    // Strings are skipped whole, so brackets inside them are not counted. The opening bracket
    // raises depth to 1 before the first test: for [1,"]"] the loop stops just past the last ']'.
    int depth = 0;
    do {
      char c = text_[pos_];
      if (c == '"') {
        skip_string();
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') --depth;
      ++pos_;
    } while (depth > 0);
  }
  // A value and the separator after it.
  void skip_member_value() {
    skip_white_space();
    skip_value();
    skip_white_space();
    ++pos_;  // ','
  }
  std::string read_key() {
    std::size_t start = pos_;
    skip_string();
    // The quoted key is parsed as JSON so that its escapes decode and it compares equal to the key
    // the tree reports.
    auto key = parse_json_strict(text_.substr(start, pos_ - start));
    return key && key->is_string() ? key->get<std::string>() : std::string();
  }
};

std::string position_text(std::string_view text, const Fault& fault) {
  std::size_t end = ValueLocator(text).end_of(fault.at);
  JsonError error{fault.message};
  error.line = 1;
  for (std::size_t i = 0; i < end && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++error.line;
      error.column = 0;
    } else {
      ++error.column;
    }
  }
  return error.display();
}

ValuePath child(const ValuePath& parent, PathStep step) {
  ValuePath path = parent;
  path.push_back(std::move(step));
  return path;
}

Fault invalid_type(const Json& value, std::string_view expected, const ValuePath& at) {
  return Fault{fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected), at};
}

std::optional<Fault> read_text(const Json& value, const ValuePath& at, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string", at);
  out = value.get<std::string>();
  return std::nullopt;
}

// A present null clears the field, while an absent key leaves the record's default.
std::optional<Fault> read_optional_text(const Json& value, const ValuePath& at, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto fault = read_text(value, at, text)) return fault;
  out = std::move(text);
  return std::nullopt;
}

std::optional<Fault> read_unsigned(const Json& value, const ValuePath& at, std::uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return std::nullopt;
  }
  // An integer that is not unsigned, such as -5, is an invalid value. A float or a string is an
  // invalid type.
  if (value.is_number_integer())
    return Fault{fmt::format("invalid value: {}, expected u64", describe_json_value(value)), at};
  return invalid_type(value, "u64", at);
}

std::optional<Fault> read_files(const Json& value, const ValuePath& at, std::vector<std::string>& out) {
  if (!value.is_array()) return invalid_type(value, "a sequence", at);
  out.clear();
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string path;
    if (auto fault = read_text(value[i], child(at, i), path)) return fault;
    out.push_back(std::move(path));
  }
  return std::nullopt;
}

std::optional<Fault> read_hashes(const Json& value, const ValuePath& at, std::map<std::string, std::string>& out) {
  if (!value.is_object()) return invalid_type(value, "a map", at);
  out.clear();
  for (const auto& [path, digest] : value.items()) {
    std::string text;
    if (auto fault = read_text(digest, child(at, path), text)) return fault;
    out.emplace(path, std::move(text));
  }
  return std::nullopt;
}

std::optional<Fault> read_member(const std::string& key, const Json& member, const ValuePath& at,
                                 ModpackRecord& record) {
  if (key == "id") return read_text(member, at, record.id);
  if (key == "name") return read_text(member, at, record.name);
  if (key == "version") return read_text(member, at, record.version);
  if (key == "summary") return read_optional_text(member, at, record.summary);
  if (key == "enabled") {
    if (!member.is_boolean()) return invalid_type(member, "a boolean", at);
    record.enabled = member.get<bool>();
    return std::nullopt;
  }
  if (key == "files") return read_files(member, at, record.files);
  if (key == "file_hashes") return read_hashes(member, at, record.file_hashes);
  if (key == "installed_at") return read_unsigned(member, at, record.installed_at);
  if (key == "total_size") return read_unsigned(member, at, record.total_size);
  if (key == "loader") return read_optional_text(member, at, record.loader);
  // Keys a record does not know are passed over.
  return std::nullopt;
}

std::optional<Fault> read_record(const Json& value, const ValuePath& at, ModpackRecord& record) {
  if (!value.is_object()) return invalid_type(value, "struct ModpackRecord", at);
  for (const auto& [key, member] : value.items())
    if (auto fault = read_member(key, member, child(at, key), record)) return fault;
  // Required fields are checked after every member is read, so a wrong-typed member is reported
  // before a missing one. Absent summary, enabled, file_hashes and loader keep the record's
  // defaults.
  for (const char* required : {"id", "name", "version", "files", "installed_at", "total_size"})
    if (!value.contains(required)) return Fault{fmt::format("missing field `{}`", required), at};
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<ModpackRecord>, std::string> decode_installed_modpacks(std::string_view text) {
  auto document = parse_json_strict(text, JsonLimits{.max_depth = 128, .reject_duplicate_keys = true});
  if (!document) return std::unexpected(document.error().display());
  auto fault_text = [&](const Fault& fault) { return std::unexpected(position_text(text, fault)); };
  // An empty path makes the locator skip the whole document, so a top level that is not an array
  // is reported at its end.
  if (!document->is_array()) return fault_text(invalid_type(*document, "a sequence", {}));
  std::vector<ModpackRecord> records;
  for (std::size_t i = 0; i < document->size(); ++i) {
    ModpackRecord record;
    // Each record's path starts with its index, so its faults point inside the right element.
    if (auto fault = read_record((*document)[i], ValuePath{i}, record)) return fault_text(*fault);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace qv
