#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "launch/launch_folder.h"
#include "platform/platform.h"

namespace qv {

// A longer class path goes into a file rather than onto the command line.
inline constexpr std::size_t kMaxInlineClasspathBytes = 8000;

// The JVM arguments that carry `classpath`: "-cp" and the text itself; when
// it is long, an argument file "@.../classpath.args" for Java 9 and later, or
// "-cp" and a manifest-only ".../classpath.jar" for Java 8 and earlier. Either
// file is created in the launch folder and never replaces one.
Result<std::vector<std::string>> classpath_arguments(std::string_view classpath, std::uint32_t java_major,
                                                     const HeldFolder& launch_folder, const Platform& platform);

// `classpath.args`: "-cp" and the class path quoted, with '\' and '"' escaped
// so that no entry can end the quote and add options of its own.
Result<void> write_classpath_args(std::string_view classpath, const HeldFolder& launch_folder);

// `classpath.jar`: one stored "META-INF/MANIFEST.MF" whose Class-Path lists
// every entry as a file URL, folded into lines of at most 70 bytes.
Result<void> write_classpath_jar(std::string_view classpath, char separator, const HeldFolder& launch_folder);

// An absolute local path as a file URL, each path segment percent-encoded.
Result<std::string> library_path_to_manifest_url(std::string_view entry);

}  // namespace qv
