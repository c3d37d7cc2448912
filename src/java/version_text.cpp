/*
 * Reads a Java major out of version text by splitting whatever follows a known marker into digit
 * runs.
 */
#include "java/version_text.h"

#include <charconv>

namespace qv {

std::vector<std::string> split_digit_runs(std::string_view text) {
  std::vector<std::string> runs;
  std::string run;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      run.push_back(c);
    } else if (!run.empty()) {
      runs.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return runs;
}

std::optional<std::uint32_t> parse_java_version_output(std::string_view text) {
  std::string_view rest = text;
  if (const auto at = text.find("version \""); at != std::string_view::npos) {
    // Nine is the length of the marker, so reading resumes just after the opening quote; without
    // any marker the whole text is read.
    rest = text.substr(at + 9);
  } else {
    for (std::string_view marker : {"jdk-", "JDK-", "jre-", "JRE-"}) {
      if (const auto found = text.find(marker); found != std::string_view::npos) {
        rest = text.substr(found + marker.size());
        break;
      }
    }
  }
  const auto runs = split_digit_runs(rest);
  if (runs.empty()) return std::nullopt;
  // The old scheme states 1.x, where x is the major.
  const std::string& major = (runs[0] == "1" && runs.size() > 1) ? runs[1] : runs[0];
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), value);
  // A run too long for 32 bits fails from_chars and yields nothing.
  if (error != std::errc() || end != major.data() + major.size()) return std::nullopt;
  return value;
}

}  // namespace qv
