/*
 * Checks the text AppError produces: the prefix each kind adds, the numbering of the first and
 * last ErrorKind values, an errno turned into a system message with its code, and a strict-parse
 * failure wrapped as a JSON error.
 */
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {
namespace {

TEST(AppError, DisplayPrefixesInVariantOrder) {
  struct Case {
    AppError error;
    const char* display;
  } cases[] = {
      {AppError::network("timed out"), "Network error: timed out"},
      {AppError::io("denied"), "IO error: denied"},
      {AppError::json("trailing characters at line 1 column 3"), "JSON error: trailing characters at line 1 column 3"},
      {AppError::auth("x"), "Auth error: x"},
      {AppError::version("x"), "Version error: x"},
      {AppError::java_not_found("x"), "Java not found: x"},
      {AppError::download("x"), "Download error: x"},
      {AppError::launch("x"), "Launch error: x"},
      {AppError::storage("Game directory is not a regular directory"),
       "Storage error: Game directory is not a regular directory"},
      {AppError::message("Только текст"), "Только текст"},
  };
  // The kind chosen by each constructor picks the prefix, and message adds none, so its text
  // passes through unchanged, non-ASCII included.
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
  // These pin the enumerators' numeric order, so reordering ErrorKind breaks this test.
  EXPECT_EQ(static_cast<int>(ErrorKind::Network), 0);
  EXPECT_EQ(static_cast<int>(ErrorKind::Message), 9);
}

TEST(AppError, FailedDirectoryCreationShowsSystemMessageAndCode) {
  auto dir = std::filesystem::temp_directory_path() / "qv-missing-parent" / "child" / "leaf";
  // mkdir creates no parents, so with the parent folders absent it fails and leaves ENOENT in
  // errno for io_error to read.
  ASSERT_NE(mkdir(dir.c_str(), 0755), 0);
  EXPECT_EQ(io_error(errno).display(), "IO error: No such file or directory (os error 2)");
}

TEST(AppError, TruncatedJsonShowsLineAndColumn) {
  auto parsed = parse_json_strict("{\n  \"a\": [1,");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(AppError::json(parsed.error().display()).display(),
            "JSON error: EOF while parsing a value at line 2 column 10");
}

}  // namespace
}  // namespace qv
