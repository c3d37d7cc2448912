#pragma once

#include <string>
#include <string_view>

namespace qv {

// Where the per-application graphics preference is kept. Windows has a
// per-user registry key for it; Linux has no such store, so the host's sink
// keeps nothing.
class GpuPreferenceSink {
 public:
  virtual ~GpuPreferenceSink() = default;
  virtual void set_value(std::string_view value_name, std::string_view data) = 0;
};

GpuPreferenceSink& host_gpu_preference_sink();

// The data that asks for the high-performance adapter.
inline constexpr std::string_view kHighPerformanceGpuPreference = "GpuPreference=2;";

// The value name of an executable: its canonical path text without a leading
// "\\?\".
std::string gpu_preference_value_name(std::string_view canonical_path);

// Asks for the high-performance adapter for the Java executable at
// `java_path`, when it is an absolute path naming an existing file. Never
// fails: a preference that cannot be kept changes nothing else.
void set_gpu_preference(const std::string& java_path, GpuPreferenceSink& sink);

}  // namespace qv
