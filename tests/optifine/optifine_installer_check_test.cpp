/*
 * Runs inspect_optifine_installer against fake installer JARs written to disk and checks which
 * ones it accepts and what it reports. Each table case starts from a default FakeInstaller and
 * changes one aspect through with(). It is then written to the same path, and inspect() flattens
 * the result into an Outcome, so success and failure compare as one struct. Separate tests probe
 * the file-size window on sparse files, the refusal of links, folders and missing paths, and
 * find_launchwrapper_entry on bare entry lists.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fake_installer.h"
#include "version/optifine_installer_check.h"

namespace qv {
namespace {

using test::FakeInstaller;

// Flat result of one inspection: on failure only error is set, and the other fields keep the zero
// defaults that every failure case expects.
struct Outcome {
  std::string error = {};  // empty on success
  std::uint32_t java_major = 0;
  std::string launchwrapper_version = {};
  std::size_t launchwrapper_size = 0;
};

// The launchwrapper fields stay empty when the installer has no nested launchwrapper, so cases
// without one compare equal to a plain success.
Outcome inspect(const std::filesystem::path& path, std::string_view version) {
  auto info = inspect_optifine_installer(path, version);
  if (!info) return {.error = info.error()};
  Outcome outcome{.java_major = info->patcher_java_major};
  if (info->nested_launchwrapper) {
    outcome.launchwrapper_version = info->nested_launchwrapper->version;
    outcome.launchwrapper_size = info->nested_launchwrapper->jar_bytes.size();
  }
  return outcome;
}

// Builds a default FakeInstaller and applies one change, so each case states only how it differs
// from the plain installer.
FakeInstaller with(std::function<void(FakeInstaller&)> change) {
  FakeInstaller installer;
  change(installer);
  return installer;
}

TEST(OptiFineInstallerCheck, AcceptsAndRefusesInstallers) {
  // One 20,000-byte nested jar, shared by reference with the lambdas that bundle a launchwrapper.
  const std::string lw = test::fake_nested_jar(20'000);
  struct Case {
    const char* what;
    FakeInstaller installer;
    const char* version;
    Outcome expected;
  };
  // Boundaries traced by the table: total size 100,000 passes and 99,999 fails. 15,000 entries
  // pass and 15,001 fail, with the filler three below the count each time. Class versions 61 and
  // 70 pass as Java 17 and 26, while 51 and 71 are refused. A nested launchwrapper passes at
  // 10,000 bytes and fails at 9,999 or above 8 MiB.
  const Case cases[] = {
      {"plain", {}, "1.20.1", {.java_major = 8}},
      {"smallest size", with([](auto& i) { i.total_size = 100'000; }), "1.20.1", {.java_major = 8}},
      {"too small", with([](auto& i) { i.total_size = 99'999; }), "1.20.1", {.error = "OptiFine installer size is invalid"}},
      {"15000 entries", with([](auto& i) { i.filler_entries = 15'000 - 3; i.total_size = 2'000'000; }), "1.20.1",
       {.java_major = 8}},
      {"15001 entries", with([](auto& i) { i.filler_entries = 15'001 - 3; i.total_size = 2'000'000; }), "1.20.1",
       {.error = "OptiFine installer has too many entries"}},
      {"no patcher", with([](auto& i) { i.patcher_entry = "optifine/Installer.class"; }), "1.20.1",
       {.error = "Selected JAR does not contain the OptiFine patcher"}},
      {"Java 17 patcher", with([](auto& i) { i.patcher_class = test::class_file_head(61); }), "1.20.1", {.java_major = 17}},
      {"Java 26 patcher", with([](auto& i) { i.patcher_class = test::class_file_head(70); }), "1.20.1", {.java_major = 26}},
      {"Java 7 patcher", with([](auto& i) { i.patcher_class = test::class_file_head(51); }), "1.20.1",
       {.error = "OptiFine patcher has an unsupported Java class version"}},
      {"Java 27 patcher", with([](auto& i) { i.patcher_class = test::class_file_head(71); }), "1.20.1",
       {.error = "OptiFine patcher has an unsupported Java class version"}},
      {"not a class", with([](auto& i) { i.patcher_class = std::string("PK\x03\x04\x00\x00\x00\x34", 8); }), "1.20.1",
       {.error = "OptiFine patcher has an unsupported Java class version"}},
      {"5-byte patcher", with([](auto& i) { i.patcher_class = std::string("\xCA\xFE\xBA\xBE\x00", 5); }), "1.20.1",
       {.error = "failed to fill whole buffer"}},
      {"no metadata", with([](auto& i) { i.metadata_entry = "net/optifine/Other.class"; }), "1.20.1",
       {.error = "OptiFine installer has no version metadata"}},
      {"other version", {}, "1.19.4", {.error = "Installer metadata does not match the selected Minecraft version"}},
      // A byte search: 1.20 occurs inside 1.20.1.
      {"byte search", {}, "1.20", {.java_major = 8}},
      {"first metadata entry wins",
       with([](auto& i) { i.metadata_entry = "srg/net/optifine/Config.class"; i.metadata = "1.19.4";
                          // The srg entry's 1.19.4 decides even though a later Config.class
                          // carries the matching 1.20.1. So the first Config.class entry is read,
                          // whatever its depth.
                          i.entries = {{"net/optifine/Config.class", "1.20.1"}}; }),
       "1.20.1", {.error = "Installer metadata does not match the selected Minecraft version"}},
      {"bare Config.class", with([](auto& i) { i.metadata_entry = "Config.class"; }), "1.20.1", {.java_major = 8}},
      {"nested launchwrapper", with([&](auto& i) { i.entries = {{"launchwrapper-of-2.3.jar", lw}}; }), "1.20.1",
       {.java_major = 8, .launchwrapper_version = "2.3", .launchwrapper_size = 20'000}},
      {"nested one below the top is ignored", with([&](auto& i) { i.entries = {{"libs/launchwrapper-of-2.3.jar", lw}}; }),
       "1.20.1", {.java_major = 8}},
      {"first of two nested",
       with([&](auto& i) { i.entries = {{"launchwrapper-of-2.2.jar", lw}, {"launchwrapper-of-2.3.jar", lw}}; }),
       "1.20.1", {.java_major = 8, .launchwrapper_version = "2.2", .launchwrapper_size = 20'000}},
      {"underscore in version", with([&](auto& i) { i.entries = {{"launchwrapper-of-2_3.jar", lw}}; }), "1.20.1",
       {.error = "Invalid bundled launchwrapper version"}},
      {"empty version", with([&](auto& i) { i.entries = {{"launchwrapper-of-.jar", lw}}; }), "1.20.1",
       {.error = "Invalid bundled launchwrapper version"}},
      {"nested of 10000 bytes", with([](auto& i) { i.entries = {{"launchwrapper-of-2.3.jar", test::fake_nested_jar(10'000)}}; }),
       "1.20.1", {.java_major = 8, .launchwrapper_version = "2.3", .launchwrapper_size = 10'000}},
      {"nested of 9999 bytes", with([](auto& i) { i.entries = {{"launchwrapper-of-2.3.jar", test::fake_nested_jar(9'999)}}; }),
       "1.20.1", {.error = "Invalid bundled launchwrapper"}},
      {"nested not a ZIP", with([](auto& i) { i.entries = {{"launchwrapper-of-2.3.jar", std::string(20'000, 'x')}}; }),
       "1.20.1", {.error = "Invalid bundled launchwrapper"}},
      // Never stored cut short.
      {"nested above 8 MiB",
       with([](auto& i) { i.entries = {{"launchwrapper-of-2.3.jar", test::fake_nested_jar(8 * 1024 * 1024 + 1)}};
                          // Total size is raised so the installer can hold a nested jar over 8
                          // MiB.
                          i.total_size = 9'000'000; }),
       "1.20.1", {.error = "Invalid bundled launchwrapper"}},
  };
  // Every case overwrites the same file name, so only the built bytes and the version argument
  // differ between cases.
  test::TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir.path() / "OptiFine_1.20.1_HD_U_I6.jar";
    test::write_file(path, test::build_fake_installer(c.installer));
    const Outcome got = inspect(path, c.version);
    EXPECT_EQ(got.error, c.expected.error) << c.what;
    EXPECT_EQ(got.java_major, c.expected.java_major) << c.what;
    EXPECT_EQ(got.launchwrapper_version, c.expected.launchwrapper_version) << c.what;
    EXPECT_EQ(got.launchwrapper_size, c.expected.launchwrapper_size) << c.what;
  }
}

TEST(OptiFineInstallerCheck, SizeWindowComesBeforeTheArchive) {
  test::TempDir dir;
  const auto path = dir.path() / "blob.jar";
  // Sparse files of the boundary sizes: inside the window the ZIP reader speaks next.
  for (auto [size, size_refused] : {std::pair{std::uintmax_t{99'999}, true}, {100'000, false},
                                    {67'108'864, false}, {67'108'865, true}}) {
    // Truncates to empty, then resize_file extends the file with zeros to the exact size, so no
    // archive content exists. 67,108,864 is 64 MiB and is still inside the window, while one byte
    // more is outside it.
    test::write_file(path, "");
    std::filesystem::resize_file(path, size);
    const std::string error = inspect(path, "1.20.1").error;
    EXPECT_EQ(error == "OptiFine installer size is invalid", size_refused) << size << ": " << error;
    // Inside the window the zero-filled file is still refused, but by the archive reader, which
    // shows the size check runs first.
    EXPECT_FALSE(error.empty()) << size;
  }
}

TEST(OptiFineInstallerCheck, RefusesWhatIsNotARegularFile) {
  test::TempDir dir;
  const auto real = dir.path() / "real.jar";
  test::write_file(real, test::build_fake_installer({}));
  // A symlink to a valid installer is refused, so the path is not followed to its target.
  std::filesystem::create_symlink(real, dir.path() / "link.jar");
  std::filesystem::create_directory(dir.path() / "folder.jar");
  EXPECT_EQ(inspect(real, "1.20.1").error, "");
  EXPECT_EQ(inspect(dir.path() / "link.jar", "1.20.1").error, "Expected a regular file");
  EXPECT_EQ(inspect(dir.path() / "folder.jar", "1.20.1").error, "Expected a regular file");
  // A missing path yields the operating system's error text, not a check-specific message.
  EXPECT_EQ(inspect(dir.path() / "missing.jar", "1.20.1").error, "No such file or directory (os error 2)");
}

TEST(OptiFineInstallerCheck, FindsOnlyTopLevelLaunchwrapperEntries) {
  auto entries_of = [](std::initializer_list<const char*> names) {
    std::vector<archive::ZipEntry> entries;
    for (const char* name : names) entries.push_back(archive::ZipEntry{.name = name});
    return entries;
  };
  // The nested path and the .zip are skipped, and the first qualifying top-level jar is returned,
  // not the last.
  EXPECT_EQ(find_launchwrapper_entry(entries_of({"a/launchwrapper-of-1.jar", "launchwrapper-of-1.zip",
                                                 "launchwrapper-of-2.jar", "launchwrapper-of-3.jar"})),
            "launchwrapper-of-2.jar");
  // Matching needs the launchwrapper-of- prefix and the .jar suffix. The version between them is
  // checked later, which is why launchwrapper-of-.jar above reaches the invalid-version error
  // instead of being skipped.
  EXPECT_EQ(find_launchwrapper_entry(entries_of({"launchwrapper-of-", "launchwrapper-1.12.jar"})), std::nullopt);
}

}  // namespace
}  // namespace qv
