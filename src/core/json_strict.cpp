/*
 * Parses JSON text into `Json` with a hand-written recursive reader that reports the first error
 * as a message plus a 1-based line and a byte column. It enforces a nesting limit and can reject
 * duplicate object keys and skip a UTF-8 byte order mark. `parse_json_strict` builds one
 * `StrictReader` per call and runs `read_document`, which goes through `read_value` to the
 * literal, string, array, object and number readers. All of them advance the shared cursor `pos_`;
 * on failure a reader fills `error_` and returns false, and every caller passes that straight up.
 * The file also holds helpers that describe a value for messages and print compact JSON.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <unordered_map>

#include "core/json.h"

namespace qv {
namespace {

// A recursive-descent reader with the error texts and positions players see
// in messages; nlohmann's own parser keeps duplicates silently and has no depth limit.
class StrictReader {
 public:
  // Only references are kept, so the text and the limits must outlive the reader.
  StrictReader(std::string_view text, const JsonLimits& limits) : text_(text), limits_(limits) {}

  std::expected<Json, JsonError> read_document() {
    // Positions are still counted from the start of the text, so columns on the first line include
    // these three bytes.
    if (limits_.skip_byte_order_mark && text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    Json value;
    skip_whitespace();
    // The top value starts at depth 0, and each array or object adds one, so the outermost
    // container is at depth 1.
    if (!read_value(value, 0)) return std::unexpected(error_);
    skip_whitespace();
    if (pos_ < text_.size()) {
      fail_at_current("trailing characters");
      return std::unexpected(error_);
    }
    return value;
  }

 private:
  std::string_view text_;
  const JsonLimits& limits_;
  // Byte index into `text_`; equal to its size once everything is read.
  std::size_t pos_ = 0;
  // Holds meaning only after a reader has returned false.
  JsonError error_;

  bool at_end() const { return pos_ >= text_.size(); }
  // Precondition: not `at_end()`.
  char peek() const { return text_[pos_]; }

  void skip_whitespace() {
    while (!at_end()) {
      char c = peek();
      // Only the four JSON whitespace bytes; a Unicode space such as U+00A0 is not skipped and
      // ends up as "expected value" or "trailing characters".
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Position of the byte at `end - 1`: 1-based line, column counted in bytes up to it.
  void fail_with_position(std::string message, std::size_t end) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < end && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    error_ = JsonError{std::move(message), line, column};
  }
  // Errors about the byte under the cursor count it as read.
  void fail_at_current(std::string message) { fail_with_position(std::move(message), pos_ + 1); }
  // Points at the last byte of the text, wherever the cursor is.
  void fail_at_end(std::string message) { fail_with_position(std::move(message), text_.size()); }

  // `depth` is the nesting of the enclosing container; scalars ignore it.
  bool read_value(Json& out, int depth) {
    if (at_end()) {
      fail_at_end("EOF while parsing a value");
      return false;
    }
    switch (peek()) {
      // Only the first byte picks the literal; `read_literal` checks the rest, so "nul" gives EOF
      // and "nulL" gives "expected ident" at the `L`. Bytes after a complete literal are left to
      // the caller.
      case 'n': return read_literal("null", out, Json(nullptr));
      case 't': return read_literal("true", out, Json(true));
      case 'f': return read_literal("false", out, Json(false));
      case '"': {
        std::string s;
        if (!read_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case '[': return read_array(out, depth + 1);
      case '{': return read_object(out, depth + 1);
      default:
        // A leading `+` or `.` is not a number start and falls to "expected value".
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return read_number(out);
        fail_at_current("expected value");
        return false;
    }
  }

  // `out` is assigned only after every byte matched, so it is unchanged on failure.
  bool read_literal(std::string_view word, Json& out, Json value) {
    for (char expected : word) {
      if (at_end()) {
        fail_at_end("EOF while parsing a value");
        return false;
      }
      if (peek() != expected) {
        fail_at_current("expected ident");
        return false;
      }
      ++pos_;
    }
    out = std::move(value);
    return true;
  }

  // Checked before the bracket is consumed, so the error points at the bracket that goes too deep;
  // with `max_depth` 2, "[[[]]]" fails at the third `[`. This also bounds the C++ recursion, one
  // `read_value` and container reader per level.
  bool enter(int depth) {
    if (depth > limits_.max_depth) {
      fail_at_current("recursion limit exceeded");
      return false;
    }
    return true;
  }

  bool read_array(Json& out, int depth) {
    if (!enter(depth)) return false;
    ++pos_;
    out = Json::array();
    skip_whitespace();
    // The empty array is handled here so "[]" never tries to read an element.
    if (!at_end() && peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      Json element;
      // Elements take the array's depth; only nested containers add one.
      if (!read_value(element, depth)) return false;
      out.push_back(std::move(element));
      skip_whitespace();
      if (at_end()) {
        fail_at_end("EOF while parsing a list");
        return false;
      }
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      if (peek() != ',') {
        fail_at_current("expected `,` or `]`");
        return false;
      }
      ++pos_;
      // After a comma, a `]` is a trailing comma; any other byte, EOF included, is left to
      // `read_value`.
      skip_whitespace();
      if (!at_end() && peek() == ']') {
        fail_at_current("trailing comma");
        return false;
      }
    }
  }

  bool read_object(Json& out, int depth) {
    if (!enter(depth)) return false;
    ++pos_;
    out = Json::object();
    // The object's own lookup is linear; asset indexes hold thousands of keys.
    auto& object = out.get_ref<Json::object_t&>();
    // Maps each key to its index in `object`, so a repeat is found without scanning and first-seen
    // order is kept.
    std::unordered_map<std::string, std::size_t> members;
    skip_whitespace();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      if (at_end()) {
        fail_at_end("EOF while parsing an object");
        return false;
      }
      if (peek() != '"') {
        // A `}` can only reach this check after a comma, because the empty object was handled
        // before the loop, so it is a trailing comma.
        fail_at_current(peek() == '}' ? "trailing comma" : "key must be a string");
        return false;
      }
      // The opening quote of the key, where a duplicate is reported (`key_start + 1` points at
      // that quote).
      std::size_t key_start = pos_;
      std::string key;
      if (!read_string(key)) return false;
      skip_whitespace();
      if (at_end()) {
        fail_at_end("EOF while parsing an object");
        return false;
      }
      if (peek() != ':') {
        fail_at_current("expected `:`");
        return false;
      }
      ++pos_;
      skip_whitespace();
      Json member;
      // The value is read before the duplicate check, so a malformed value after a repeated key
      // reports its own error first.
      if (!read_value(member, depth)) return false;
      // Without rejection, a later value replaces the earlier one in its original place;
      // {"a":1,"b":2,"a":3} yields a:3 then b:2.
      if (auto existing = members.find(key); existing != members.end()) {
        if (limits_.reject_duplicate_keys) {
          fail_with_position(fmt::format("duplicate field `{}`", key), key_start + 1);
          return false;
        }
        (object.begin() + existing->second)->second = std::move(member);
      } else {
        // The index is taken before `emplace_back`, so it equals the new member's position. `key`
        // is copied into `members` here and only then moved into the object; in the other order
        // the map would receive a moved-from string.
        members.emplace(key, object.size());
        object.emplace_back(std::move(key), std::move(member));
      }
      skip_whitespace();
      if (at_end()) {
        fail_at_end("EOF while parsing an object");
        return false;
      }
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      if (peek() != ',') {
        fail_at_current("expected `,` or `}`");
        return false;
      }
      ++pos_;
      skip_whitespace();
    }
  }

  // Exactly four hex digits in either case, most significant first: "00e9" gives 0xE9. A bad digit
  // is reported at that digit.
  std::optional<unsigned> read_hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) {
        fail_at_end("EOF while parsing a string");
        return std::nullopt;
      }
      char c = peek();
      unsigned digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else {
        fail_at_current("invalid escape");
        return std::nullopt;
      }
      value = value * 16 + digit;
      ++pos_;
    }
    return value;
  }

  // Callers pass at most 0x10FFFF and never a surrogate. For example, 0xE9 becomes C3 A9.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Length of the valid UTF-8 sequence starting at pos_, or 0.
  std::size_t utf8_sequence_length() const {
    // `lead` is read at `pos_`, which the caller guarantees is in range; continuation bytes are
    // read only after the bounds check below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[pos_ + i]); };
    unsigned char lead = byte(0);
    std::size_t length;
    unsigned cp;
    // Continuation bytes, C0, C1 and F5 to FF cannot lead a valid sequence. Excluding C0 and C1
    // already rules out two-byte overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07;
    else return 0;
    if (pos_ + length > text_.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // Rejects three-byte overlong forms and surrogates, and four-byte overlong forms and values
    // past U+10FFFF; E0 80 80 decodes to 0 and is rejected.
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return 0;
    return length;
  }

  // Precondition: cursor on the opening quote. Every path appends well-formed UTF-8; after a
  // failure `out` holds a partial string.
  bool read_string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (at_end()) {
        fail_at_end("EOF while parsing a string");
        return false;
      }
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw tab and newline must be escaped too, while 0x7F passes unescaped.
      if (c < 0x20) {
        fail_at_current("control character (\\u0000-\\u001F) found while parsing a string");
        return false;
      }
      if (c == '\\') {
        ++pos_;
        if (!read_escape(out)) return false;
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      std::size_t length = utf8_sequence_length();
      if (length == 0) {
        // Reported at the lead byte of the bad sequence.
        fail_at_current("invalid unicode code point");
        return false;
      }
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }

  // Entered with the cursor just past the backslash.
  bool read_escape(std::string& out) {
    if (at_end()) {
      fail_at_end("EOF while parsing a string");
      return false;
    }
    char c = peek();
    ++pos_;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default:
        // Steps back so the error points at the byte after the backslash.
        --pos_;
        fail_at_current("invalid escape");
        return false;
    }
    auto first = read_hex4();
    if (!first) return false;
    unsigned cp = *first;
    // A low surrogate with no high one before it fails at its last hex digit.
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      fail_with_position("lone leading surrogate in hex escape", pos_);
      return false;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // With fewer than two bytes left this is EOF; otherwise the error points at the byte right
      // after the fourth hex digit.
      if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        if (pos_ + 1 >= text_.size()) fail_at_end("EOF while parsing a string");
        else fail_with_position("unexpected end of hex escape", pos_ + 1);
        return false;
      }
      pos_ += 2;
      auto second = read_hex4();
      if (!second) return false;
      if (*second < 0xDC00 || *second > 0xDFFF) {
        fail_with_position("lone leading surrogate in hex escape", pos_);
        return false;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  // False at the end of the text, so it guards every digit loop.
  bool is_digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  // Precondition: cursor on `-` or a digit. The grammar is an optional minus, then `0` or digits
  // not led by zero, then an optional fraction and an optional signed exponent.
  bool read_number(Json& out) {
    std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    if (at_end()) {
      fail_at_end("EOF while parsing a value");
      return false;
    }
    if (!is_digit()) {
      fail_at_current("invalid number");
      return false;
    }
    // "01" fails at the `1`; "-0" is accepted.
    if (peek() == '0') {
      ++pos_;
      if (is_digit()) {
        fail_at_current("invalid number");
        return false;
      }
    } else {
      while (is_digit()) ++pos_;
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (at_end()) {
        fail_at_end("EOF while parsing a value");
        return false;
      }
      if (!is_digit()) {
        fail_at_current("invalid number");
        return false;
      }
      while (is_digit()) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) {
        fail_at_end("EOF while parsing a value");
        return false;
      }
      if (!is_digit()) {
        fail_at_current("invalid number");
        return false;
      }
      while (is_digit()) ++pos_;
    }
    std::string digits(text_.substr(start, pos_ - start));
    // Text with no fraction or exponent becomes an `int64` when negative or a `uint64` otherwise.
    // When it is out of range (`errno` set), it falls through to `strtod` as a double.
    if (!is_float) {
      // Reset because these functions only set `errno` on failure.
      errno = 0;
      if (negative) {
        long long v = std::strtoll(digits.c_str(), nullptr, 10);
        if (errno == 0) {
          out = static_cast<std::int64_t>(v);
          return true;
        }
      } else {
        unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
        if (errno == 0) {
          out = static_cast<std::uint64_t>(v);
          return true;
        }
      }
      // Integers beyond 64 bits are read as floating point, as the page's own JSON does.
    }
    double value = std::strtod(digits.c_str(), nullptr);
    // Overflow such as "1e400" gives infinity and fails at the number's last byte; underflow such
    // as "1e-400" is finite and accepted.
    if (!std::isfinite(value)) {
      fail_with_position("number out of range", pos_);
      return false;
    }
    out = value;
    return true;
  }
};

std::string debug_quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string float_text(double value) {
  // fmt's shortest round-trip text. "1e+20" loses its plus sign, and ".0" is added when no `.`,
  // `e`, `n` or `i` appears (the last two cover nan and inf), so 3.0 prints "3.0".
  std::string text = fmt::format("{}", value);
  if (auto e = text.find("e+"); e != std::string::npos) text.erase(e + 1, 1);
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string JsonError::display() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// A fresh reader per call, so no state carries between calls.
std::expected<Json, JsonError> parse_json_strict(std::string_view text, const JsonLimits& limits) {
  return StrictReader(text, limits).read_document();
}

// Signed and unsigned integers both read as "integer"; strings appear quoted with escapes, as in
// `string "a\nb"`.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

// No indentation, non-ASCII left as UTF-8, and invalid UTF-8 in strings replaced by U+FFFD instead
// of throwing.
std::string to_compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace qv
