/*
 * Turns a class path into the JVM arguments that carry it. A short one goes inline. A longer one
 * goes through a file in the launch folder: an argument file with the path quoted and escaped for
 * Java 9 and later, or, for older Java, a manifest-only JAR whose Class-Path lists every entry as
 * a percent-encoded file URL. Both files are created exclusively, so an existing file fails the
 * step instead of being overwritten.
 */
#include "launch/classpath_files.h"

#include <algorithm>
#include <ctime>
#include <fmt/format.h>

#include "archive/zip_writer.h"
#include "core/unicode_text.h"
#include "fs/dir_ops.h"
#include "fs/safe_path.h"

namespace qv {
namespace {

constexpr std::string_view kArgsFileName = "classpath.args";
constexpr std::string_view kJarFileName = "classpath.jar";
constexpr std::size_t kFirstManifestLineBytes = 70;
// A continuation line starts with a space, so 69 bytes of text make it 70 bytes, as long as the
// first line.
constexpr std::size_t kContinuationLineBytes = 69;

AppError args_file_error(std::string_view reason) {
  return AppError::launch(fmt::format("Не удалось подготовить classpath для запуска Minecraft: {}", reason));
}

// Bytes that may stand in a URL path segment as they are (the WHATWG path
// percent-encode set plus '/' and '%', and '\' for good measure).
bool is_plain_url_byte(unsigned char byte) {
  // Bytes up to the space, DEL and every non-ASCII byte are percent-encoded.
  if (byte <= 0x20 || byte >= 0x7F) return false;
  return std::string_view("\"#%<>?`{}/\\").find(static_cast<char>(byte)) == std::string_view::npos;
}

std::string fold_manifest_line(std::string_view line) {
  std::string folded;
  // A 150-byte line folds into 70 bytes, then " " and bytes 70 to 138, then " " and the last 11.
  // Because every URL is percent-encoded, the line is ASCII and no cut falls inside a character.
  folded.append(line.substr(0, kFirstManifestLineBytes)).append("\r\n");
  for (std::size_t at = kFirstManifestLineBytes; at < line.size(); at += kContinuationLineBytes) {
    folded.append(" ").append(line.substr(at, kContinuationLineBytes)).append("\r\n");
  }
  return folded;
}

std::string escape_quoted_argument(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    // Only '\' and '"' need escaping inside the quote; control characters are refused before this
    // is called.
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

Result<std::string> library_path_to_manifest_url(std::string_view entry) {
  // Only absolute paths are accepted, so an empty entry also fails.
  if (!entry.starts_with('/')) {
    return fail(AppError::launch(fmt::format("Не удалось преобразовать путь библиотеки для Java 8: {}", entry)));
  }
  std::string url = "file://";
  std::size_t start = 1;
  while (start <= entry.size()) {
    std::size_t end = std::min(entry.find('/', start), entry.size());
    const std::string_view segment = entry.substr(start, end - start);
    start = end + 1;
    // Repeated slashes and "." name no folder of their own.
    if (segment.empty() || segment == ".") continue;
    url += '/';
    for (char c : segment) {
      const auto byte = static_cast<unsigned char>(c);
      if (is_plain_url_byte(byte)) {
        url += c;
      } else {
        url += fmt::format("%{:02X}", byte);
      }
    }
  }
  if (url == "file://") url += '/';
  return url;
}

Result<void> write_classpath_args(std::string_view classpath, const HeldFolder& launch_folder) {
  if (contains_control_character(classpath)) return fail(args_file_error("class path entry holds a control character"));
  // The quoted class path, "-cp" and the closing quote each end with a newline.
  const std::string content = fmt::format("-cp\n\"{}\"\n", escape_quoted_argument(classpath));
  // The result of parsing a constant name is used without a check.
  auto file = create_file_exclusive(launch_folder.fd.get(), *SafeName::parse(kArgsFileName));
  if (!file) return fail(args_file_error(file.error().text));
  if (auto written = write_all(file->get(), content); !written) return fail(args_file_error(written.error().text));
  return {};
}

Result<void> write_classpath_jar(std::string_view classpath, char separator, const HeldFolder& launch_folder) {
  std::string line = "Class-Path: ";
  std::size_t start = 0;
  // Entries are joined by single spaces. Any entry that is not absolute fails the whole JAR before
  // the file is created.
  while (start <= classpath.size()) {
    std::size_t end = std::min(classpath.find(separator, start), classpath.size());
    auto url = library_path_to_manifest_url(classpath.substr(start, end - start));
    if (!url) return fail(std::move(url.error()));
    if (start > 0) line += ' ';
    line += *url;
    start = end + 1;
  }
  // The folded line already ends with CRLF; the extra CRLF adds the blank line that ends the main
  // section.
  const std::string manifest = fmt::format("Manifest-Version: 1.0\r\n{}\r\n", fold_manifest_line(line));

  auto file = create_file_exclusive(launch_folder.fd.get(), *SafeName::parse(kJarFileName));
  if (!file) return fail(std::move(file.error()));
  archive::ZipWriter writer;
  // A single stored (uncompressed) entry, stamped with the current time.
  if (auto added = writer.add("META-INF/MANIFEST.MF", manifest, archive::ZipMethod::Stored, std::time(nullptr));
      !added) {
    return fail(AppError::launch(fmt::format("Pathing JAR error: {}", added.error().text)));
  }
  auto bytes = writer.finish();
  if (!bytes) return fail(AppError::launch(fmt::format("Pathing JAR error: {}", bytes.error().text)));
  return write_all(file->get(), *bytes);
}

Result<std::vector<std::string>> classpath_arguments(std::string_view classpath, std::uint32_t java_major,
                                                     const HeldFolder& launch_folder, const Platform& platform) {
  // 8000 bytes or fewer stay on the command line.
  if (classpath.size() <= kMaxInlineClasspathBytes) return std::vector<std::string>{"-cp", std::string(classpath)};
  // A major version of 8 or below, including 0, falls through to the pathing JAR.
  if (java_major > 8) {
    if (auto written = write_classpath_args(classpath, launch_folder); !written)
      return fail(std::move(written.error()));
    return std::vector<std::string>{fmt::format("@{}/{}", launch_folder.path, kArgsFileName)};
  }
  if (auto written = write_classpath_jar(classpath, platform.classpath_separator, launch_folder); !written) {
    return fail(std::move(written.error()));
  }
  return std::vector<std::string>{"-cp", fmt::format("{}/{}", launch_folder.path, kJarFileName)};
}

}  // namespace qv
