/*
 * Turns a Java executable path into a graphics-preference entry for a sink, which on this host
 * keeps nothing. The path is checked, canonicalized and stripped of a verbatim prefix to form the
 * value name.
 */
#include "platform/gpu_preference.h"

#include <filesystem>

namespace qv {
namespace {

class NoGpuPreferenceStore final : public GpuPreferenceSink {
 public:
  void set_value(std::string_view, std::string_view) override {}
};

}  // namespace

GpuPreferenceSink& host_gpu_preference_sink() {
  static NoGpuPreferenceStore sink;
  return sink;
}

std::string gpu_preference_value_name(std::string_view canonical_path) {
  constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
  if (canonical_path.starts_with(kVerbatimPrefix)) canonical_path.remove_prefix(kVerbatimPrefix.size());
  return std::string(canonical_path);
}

void set_gpu_preference(const std::string& java_path, GpuPreferenceSink& sink) {
  const std::filesystem::path path(java_path);
  std::error_code error;
  if (!path.is_absolute() || !std::filesystem::is_regular_file(path, error)) return;
  auto canonical = std::filesystem::canonical(path, error);
  // When canonicalization fails, the unresolved path text still names the value.
  const std::string text = error ? path.string() : canonical.string();
  sink.set_value(gpu_preference_value_name(text), kHighPerformanceGpuPreference);
}

}  // namespace qv
