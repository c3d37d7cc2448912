#pragma once

#include <span>
#include <string_view>

namespace qv {

// What differs between the system the rules were written for and the one we
// run on. Rule, classpath and path tables are tested under both values.
struct Platform {
  // The operating-system name library and argument rules compare against.
  std::string_view os_name;
  // Replaces "${arch}" in a library's natives classifier.
  std::string_view arch_bits;
  // Classifier keys tried, in order, when a library names no natives of its own.
  std::span<const std::string_view> natives_classifier_fallbacks;
  char classpath_separator;
  char path_list_separator;
  // Java executables looked for in a runtime's bin folder, preferred first.
  std::span<const std::string_view> java_executable_names;
  // Key of this system in Mojang's Java runtime index.
  std::string_view runtime_key;

  static const Platform& host();
  static const Platform& windows();
  static const Platform& linux();
};

}  // namespace qv
