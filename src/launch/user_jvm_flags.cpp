/*
 * Decides which JVM flags typed by the player may be passed on. Each flag is refused when it is
 * too long, starts with a blocked prefix or '@', or holds a control character or one of the listed
 * punctuation characters. Otherwise it is kept only when it matches an exact flag, a numeric
 * tuning flag within its bound, a listed system property with a plain value, or a module-opening
 * flag. Every comparison runs on an ASCII lower-case copy, but the text returned is the flag as
 * typed. filter_user_jvm_flags splits at white space and copies each kept piece.
 */
#include "launch/user_jvm_flags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "core/unicode_text.h"

namespace qv {
namespace {

constexpr std::size_t kMaxFlagBytes = 512;
constexpr std::size_t kMaxModuleFlagBytes = 256;
constexpr std::size_t kMaxPropertyValueBytes = 64;
// Any of these characters anywhere in the flag refuses it, whatever else it matches.
constexpr std::string_view kForbiddenCharacters = "&|;`$()\"'";

// Memory sizes come from the memory setting and library paths from the launch itself.
constexpr std::array<std::string_view, 16> kBlockedPrefixes{
    "-agentpath",
    "-agentlib",
    "-javaagent",
    "-xrun",
    "-xbootclasspath",
    "-xms",
    "-xmx",
    "-xss",
    "-djava.system.class.loader",
    "-xx:onerror",
    "-xx:onoutofmemoryerror",
    "-djava.security",
    "-djava.library.path",
    "-dorg.lwjgl.librarypath",
    "-xx:logfile",
    "-xx:errorfile",
};

// Matched against the whole lowered flag, so "-XX:+UseG1GC" passes but "-XX:+UseG1GC=1" does not.
constexpr std::array<std::string_view, 12> kExactFlags{
    "-xx:+usezgc",
    "-xx:+useg1gc",
    "-xx:+alwayspretouch",
    "-xx:+useshenandoahgc",
    "-xx:+disableexplicitgc",
    "-xx:+perfdisablesharedmem",
    "-xx:+usestringdeduplication",
    "-xx:-omitstacktraceinfastthrow",
    "-xx:+unlockexperimentalvmoptions",
    "--enable-preview",
    "-ea",
    "-da",
};

// `prefix` includes the '=', and `largest` is the inclusive upper bound of the number after it.
struct NumericFlag {
  std::string_view prefix;
  std::uint64_t largest;
};

// For example "-XX:TieredStopLevel=4" passes and "=5" fails, while "=+0" passes because zero and a
// leading '+' are accepted.
constexpr std::array<NumericFlag, 8> kNumericFlags{{
    {"-xx:maxgcpausemillis=", 600000},
    {"-xx:initiatingheapoccupancypercent=", 100},
    {"-xx:g1newsizepercent=", 100},
    {"-xx:g1maxnewsizepercent=", 100},
    {"-xx:parallelgcthreads=", 1024},
    {"-xx:concgcthreads=", 1024},
    {"-xx:tieredstoplevel=", 4},
    {"-xx:softreflrupolicymspermb=", 1000000},
}};

constexpr std::array<std::string_view, 7> kSystemProperties{
    "user.country",
    "file.encoding",
    "user.language",
    "user.timezone",
    "java.awt.headless",
    "java.net.preferipv4stack",
    "log4j2.formatmsgnolookups",
};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Digits with at most one leading '+', fitting 64 bits and not above `largest`.
bool is_bounded_number(std::string_view text, std::uint64_t largest) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars fails with out_of_range on more than 64 bits of digits, so a huge number is refused
  // rather than wrapped.
  return error == std::errc() && end == text.data() + text.size() && value <= largest;
}

bool is_bounded_numeric_flag(std::string_view lowered) {
  return std::ranges::any_of(kNumericFlags, [&](const NumericFlag& flag) {
    return lowered.starts_with(flag.prefix) && is_bounded_number(lowered.substr(flag.prefix.size()), flag.largest);
  });
}

bool is_allowed_system_property(std::string_view lowered) {
  // "-Dfile.encoding=UTF-8" lowers to "-dfile.encoding=utf-8": the name before the first '=' must
  // equal a listed property, and the value must be 1 to 64 bytes of the listed characters.
  if (!lowered.starts_with("-d")) return false;
  const std::string_view setting = lowered.substr(2);
  const auto equals = setting.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = setting.substr(0, equals);
  const std::string_view value = setting.substr(equals + 1);
  if (std::ranges::find(kSystemProperties, name) == kSystemProperties.end()) return false;
  return !value.empty() && value.size() <= kMaxPropertyValueBytes && std::ranges::all_of(value, [](char c) {
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '_';
  });
}

bool is_module_flag(std::string_view lowered) {
  // The length and character checks cover the whole flag, so
  // "--add-opens=java.base/java.lang=ALL-UNNAMED" passes. The spaced form "--add-opens
  // java.base/..." is split into two pieces, and neither passes on its own.
  if (!lowered.starts_with("--add-opens=") && !lowered.starts_with("--add-exports=")) return false;
  return lowered.size() <= kMaxModuleFlagBytes && std::ranges::all_of(lowered, [](char c) {
           return is_ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == '=' || c == '_';
         });
}

}  // namespace

std::optional<std::string_view> filter_user_jvm_flag(std::string_view flag) {
  // The length is checked before the lowered copy is made, so an oversized piece is never copied.
  if (flag.size() > kMaxFlagBytes) return std::nullopt;
  const std::string lowered = ascii_lower(flag);
  // A blocked prefix refuses the flag before any allow-list check, so "-Xmx4G" fails on "-xmx".
  if (std::ranges::any_of(kBlockedPrefixes, [&](std::string_view prefix) { return lowered.starts_with(prefix); })) {
    return std::nullopt;
  }
  // A leading '@' is what the java launcher treats as an argument file, so such pieces are
  // refused.
  if (lowered.starts_with('@') || contains_control_character(lowered) ||
      lowered.find_first_of(kForbiddenCharacters) != std::string::npos) {
    return std::nullopt;
  }
  const bool allowed = std::ranges::find(kExactFlags, lowered) != kExactFlags.end() ||
                       is_bounded_numeric_flag(lowered) || is_allowed_system_property(lowered) ||
                       is_module_flag(lowered);
  if (!allowed) return std::nullopt;
  // The view points into the caller's text and is valid only as long as that text is.
  return flag;
}

std::vector<std::string> filter_user_jvm_flags(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string_view piece : split_unicode_white_space(text)) {
    // Each kept view is copied into its own string so that the result outlives `text`.
    if (auto flag = filter_user_jvm_flag(piece)) kept.emplace_back(*flag);
  }
  return kept;
}

}  // namespace qv
