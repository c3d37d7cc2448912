#include "launch/rules.h"

#include <string>
#include <string_view>

namespace qv {
namespace {

// Both supported systems run on x86-64; version profiles spell it in several ways.
bool arch_matches(std::string_view pattern) {
  while (!pattern.empty() && pattern.front() == '^') pattern.remove_prefix(1);
  while (!pattern.empty() && pattern.back() == '^') pattern.remove_suffix(1);
  while (!pattern.empty() && pattern.front() == '$') pattern.remove_prefix(1);
  while (!pattern.empty() && pattern.back() == '$') pattern.remove_suffix(1);
  std::string lower(pattern);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "x64" || lower == "amd64" || lower == "x86_64";
}

bool os_condition_holds(const Json& rule, const Platform& platform) {
  const auto os = rule.find("os");
  if (os == rule.end() || !os->is_object()) return true;
  if (const auto name = os->find("name"); name != os->end() && name->is_string()) {
    if (name->get_ref<const std::string&>() != platform.os_name) return false;
  }
  if (const auto arch = os->find("arch"); arch != os->end() && arch->is_string()) {
    if (!arch_matches(arch->get_ref<const std::string&>())) return false;
  }
  // Operating-system version patterns are never compared: such a rule never applies.
  return !os->contains("version");
}

// No launcher feature is switched on, so only members that are exactly false pass.
bool feature_condition_holds(const Json& rule) {
  const auto features = rule.find("features");
  if (features == rule.end() || !features->is_object()) return true;
  for (const auto& [name, value] : features->items()) {
    if (!value.is_boolean() || value.get<bool>()) return false;
  }
  return true;
}

bool rule_allows(const Json& rule) {
  const auto action = rule.find("action");
  if (action == rule.end() || !action->is_string()) return true;
  return action->get_ref<const std::string&>() == "allow";
}

bool rules_allow(const Json& entry, const Platform& platform, bool check_features) {
  if (!entry.is_object()) return true;
  const auto rules = entry.find("rules");
  if (rules == entry.end() || !rules->is_array()) return true;
  bool verdict = false;
  for (const Json& rule : *rules) {
    // A rule that is not an object carries no condition and no action: an unconditional allow.
    if (!rule.is_object()) {
      verdict = true;
      continue;
    }
    if (!os_condition_holds(rule, platform)) continue;
    if (check_features && !feature_condition_holds(rule)) continue;
    verdict = rule_allows(rule);
  }
  return verdict;
}

}  // namespace

bool library_rules_allow(const Json& entry, const Platform& platform) {
  return rules_allow(entry, platform, false);
}

bool argument_rules_allow(const Json& entry, const Platform& platform) {
  return rules_allow(entry, platform, true);
}

}  // namespace qv
