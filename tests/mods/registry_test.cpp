/*
 * These tests check the installed modpack registry, the installed_modpacks.json file in the game
 * directory. They cover its exact written layout and round trip, defaults for absent keys, and the
 * error texts for broken documents. They also cover validation limits on records, ids, paths and
 * digests, and a 4 MiB size cap. A symlink or folder in the registry's place is refused, and an
 * invalid list is refused before anything is written. The last test steps a writer one system call
 * at a time with ptrace and kills it, then checks that either the old or the new registry is
 * always readable.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "mods/modpacks/modpack_registry.h"
#include "scratch_game.h"

namespace qv {
namespace {

using testing::ScratchGame;
namespace fs = std::filesystem;
using Records = std::vector<ModpackRecord>;

// 128 lowercase hex characters, the length of a SHA-512 hex digest, which validation accepts.
const std::string kDigest(128, 'a');

// The record sets every field away from its default. Its total_size is the largest u64, which
// checks that the value is written and read back as an exact integer.
ModpackRecord sample_record() {
  ModpackRecord record;
  record.id = "fabulously-optimized";
  record.name = "Fabulously Optimized";
  record.version = "5.12.0";
  record.summary = "Fast and pretty";
  record.enabled = false;
  record.files = {"mods/sodium.jar.disabled", "config/sodium.json"};
  record.file_hashes = {{"mods/sodium.jar.disabled", kDigest}};
  record.installed_at = 1700000000;
  record.total_size = 18446744073709551615u;
  record.loader = "fabric";
  return record;
}

std::string read_result(const ScratchGame& scratch) {
  auto records = read_installed_modpacks(scratch.game());
  return records ? fmt::format("ok: {} records", records->size()) : records.error();
}

// A valid record as compact JSON, with `extra` spliced in before its last key.
std::string record_text(std::string_view extra = "") {
  // Doubled braces are fmt escapes. `extra` lands after "version" and before "files", and the
  // record leaves out enabled, summary, file_hashes and loader, so their defaults apply.
  return fmt::format(R"({{"id":"p","name":"P","version":"1",{}"files":[],"installed_at":1,"total_size":2}})", extra);
}

// Keys come out in a fixed order with two-space indentation. Absent optionals are written as null,
// and the second record shows the defaults: enabled true, with zero for installed_at and
// total_size.
TEST(ModpackRegistry, RoundTripKeepsKeyOrderAndLayout) {
  ScratchGame scratch;
  ModpackRecord bare;
  bare.id = "bare";
  bare.name = "Bare";
  bare.version = "1";
  const Records records = {sample_record(), bare};
  ASSERT_TRUE(write_installed_modpacks(scratch.game(), records));
  EXPECT_EQ(scratch.read("game/installed_modpacks.json"), R"([
  {
    "id": "fabulously-optimized",
    "name": "Fabulously Optimized",
    "version": "5.12.0",
    "summary": "Fast and pretty",
    "enabled": false,
    "files": [
      "mods/sodium.jar.disabled",
      "config/sodium.json"
    ],
    "file_hashes": {
      "mods/sodium.jar.disabled": ")" + kDigest + R"("
    },
    "installed_at": 1700000000,
    "total_size": 18446744073709551615,
    "loader": "fabric"
  },
  {
    "id": "bare",
    "name": "Bare",
    "version": "1",
    "summary": null,
    "enabled": true,
    "files": [],
    "file_hashes": {},
    "installed_at": 0,
    "total_size": 0,
    "loader": null
  }
])");
  EXPECT_EQ(*read_installed_modpacks(scratch.game()), records);
  // No temporary file or backup of the write stays behind.
  EXPECT_EQ(scratch.files("game").size(), 1u);

  // An empty list is written as the compact "[]" rather than an indented block.
  ASSERT_TRUE(write_installed_modpacks(scratch.game(), Records{}));
  EXPECT_EQ(scratch.read("game/installed_modpacks.json"), "[]");
}

TEST(ModpackRegistry, ReadsDefaultsAndIgnoresUnknownKeys) {
  ScratchGame scratch;
  // A missing registry file reads as zero records, not as an error.
  EXPECT_EQ(read_result(scratch), "ok: 0 records");
  // Surrounding whitespace and an unknown key with a nested value are accepted. An explicit null
  // summary reads as no summary.
  scratch.write("game/installed_modpacks.json", "\n [" + record_text(R"("unknown":{"x":[1]},"summary":null,)") + "] \n");
  auto records = read_installed_modpacks(scratch.game());
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), 1u);
  const ModpackRecord& record = records->front();
  EXPECT_TRUE(record.enabled);
  EXPECT_FALSE(record.summary);
  EXPECT_FALSE(record.loader);
  EXPECT_TRUE(record.file_hashes.empty());
  EXPECT_EQ(record.total_size, 2u);
}

TEST(ModpackRegistry, BrokenDocumentsAndTheirTexts) {
  const std::string invalid = "Installed modpack manifest is invalid: ";
  const std::string one = "[" + record_text() + "]";
  struct Case {
    std::string document;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", invalid + "EOF while parsing a value at line 1 column 0"},
      {"{}", invalid + "invalid type: map, expected a sequence at line 1 column 2"},
      {"[] []", invalid + "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF[]", invalid + "expected value at line 1 column 1"},
      {"[1]", invalid + "invalid type: integer `1`, expected struct ModpackRecord at line 1 column 2"},
      {R"([{"id":"p","name":"P","version":"1","files":[],"installed_at":1}])",
       invalid + "missing field `total_size` at line 1 column 64"},
      {"[\n" + record_text() + ",\n" + record_text(R"("id":"q",)") + "\n]", invalid + "duplicate field `id` at line 3 column 36"},
      {"[" + record_text(R"("enabled":"yes",)") + "]",
       invalid + "invalid type: string \"yes\", expected a boolean at line 1 column 51"},
      {"[" + record_text(R"("summary":5,)") + "]", invalid + "invalid type: integer `5`, expected a string at line 1 column 47"},
      {R"([{"id":"p","name":"P","version":"1","files":["a",2],"installed_at":1,"total_size":2}])",
       invalid + "invalid type: integer `2`, expected a string at line 1 column 50"},
      {"[" + record_text(R"("file_hashes":["a"],)") + "]", invalid + "invalid type: sequence, expected a map at line 1 column 55"},
      {R"([{"id":"p","name":"P","version":"1","files":[],"installed_at":-1,"total_size":2}])",
       invalid + "invalid value: integer `-1`, expected u64 at line 1 column 64"},
      {R"([{"id":"p","name":"P","version":"1","files":[],"installed_at":1.5,"total_size":2}])",
       invalid + "invalid type: floating point `1.5`, expected u64 at line 1 column 65"},
      {R"([{"id":"p","name":"P","version":"1","files":[],"installed_at":1,"total_size":18446744073709551616}])",
       invalid + "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 97"},
      {std::string(129, '['), invalid + "recursion limit exceeded at line 1 column 129"},
      // The reader's own checks pass, the registry's limits do not.
      {"[" + record_text(R"("loader":"Fabric",)") + "]", "Installed modpack has an invalid loader: Fabric"},
      {"[" + record_text() + "," + record_text() + "]", "Duplicate installed modpack id: p"},
  };
  // Each case gets a fresh game directory, so no document carries over to the next.
  for (const auto& c : cases) {
    ScratchGame scratch;
    scratch.write("game/installed_modpacks.json", c.document);
    EXPECT_EQ(read_result(scratch), c.expected) << c.document.substr(0, 120);
  }
  // 128 nested arrays stay within the depth limit and fail only on the type of the inner element,
  // while 129 opening brackets above hit the recursion limit itself.
  ScratchGame deep;
  deep.write("game/installed_modpacks.json", std::string(128, '[') + std::string(128, ']'));
  EXPECT_EQ(read_result(deep), invalid + "invalid type: sequence, expected struct ModpackRecord at line 1 column 255");
}

// The limits are these. At most 1000 records. Ids up to 512 bytes counted as bytes, so 256
// two-byte "é" characters pass and 513 ASCII ones fail. No control characters such as a tab or
// U+0085 in names. A non-empty version. Duplicate ids compared case-sensitively. Lower-case
// loaders only.
TEST(ModpackRegistry, ValidationLimits) {
  auto with = [](auto change) {
    Records records = {sample_record()};
    change(records);
    auto valid = validate_installed_modpacks(records);
    return valid ? std::string("ok") : valid.error();
  };
  const std::string unsafe = "Installed modpack contains an unsafe path: ";
  const std::string ownership = "Installed modpack contains invalid ownership data: ";
  EXPECT_EQ(with([](Records&) {}), "ok");
  // Each copy gets a distinct numeric id, so only the record count is under test.
  EXPECT_EQ(with([](Records& r) { r.resize(1000, r[0]); for (std::size_t i = 0; i < r.size(); ++i) r[i].id = std::to_string(i); }), "ok");
  EXPECT_EQ(with([](Records& r) { r.resize(1001, r[0]); for (std::size_t i = 0; i < r.size(); ++i) r[i].id = std::to_string(i); }),
            "Installed modpack manifest contains too many records");
  EXPECT_EQ(with([](Records& r) { r[0].id = std::string(512, 'i'); }), "ok");
  EXPECT_EQ(with([](Records& r) {
              r[0].id.clear();
              for (int i = 0; i < 256; ++i) r[0].id += "\u00E9";  // 512 bytes
            }),
            "ok");
  EXPECT_EQ(with([](Records& r) { r[0].id = std::string(513, 'i'); }), "Installed modpack has an invalid id");
  EXPECT_EQ(with([](Records& r) { r[0].name = "tab\there"; }), "Installed modpack has an invalid name");
  EXPECT_EQ(with([](Records& r) { r[0].name = "next\u0085line"; }), "Installed modpack has an invalid name");
  EXPECT_EQ(with([](Records& r) { r[0].version.clear(); }), "Installed modpack has an invalid version");
  EXPECT_EQ(with([](Records& r) { r.push_back(r[0]); r[1].id = "Fabulously-Optimized"; }), "ok");
  EXPECT_EQ(with([](Records& r) { r.push_back(r[0]); }), "Duplicate installed modpack id: fabulously-optimized");
  EXPECT_EQ(with([](Records& r) { r[0].loader = "quilt"; }), "ok");
  EXPECT_EQ(with([](Records& r) { r[0].loader = "Fabric"; }), "Installed modpack has an invalid loader: Fabric");
  // Refused paths: parent and dot segments, absolute and drive-relative ("C:a") forms, the empty
  // path, and paths over 1024 bytes. The error echoes the path.
  for (std::string bad : std::vector<std::string>{"../a", "./a", "/a", "C:a", "", std::string(1025, 'a')})
    EXPECT_EQ(with([&](Records& r) { r[0].files.push_back(bad); }), unsafe + bad);
  EXPECT_EQ(with([](Records& r) { r[0].files.push_back("config/sodium.json"); }),
            "Installed modpack contains a duplicate path: config/sodium.json");
  // Digests must be 128 hex digits in either case, and each must belong to a path listed in the
  // record's files.
  EXPECT_EQ(with([](Records& r) { r[0].file_hashes["config/sodium.json"] = std::string(128, 'F'); }), "ok");
  EXPECT_EQ(with([](Records& r) { r[0].file_hashes["config/sodium.json"] = std::string(127, 'f'); }),
            ownership + "config/sodium.json");
  EXPECT_EQ(with([](Records& r) { r[0].file_hashes["config/sodium.json"] = std::string(127, 'f') + "g"; }),
            ownership + "config/sodium.json");
  EXPECT_EQ(with([](Records& r) { r[0].file_hashes["mods/other.jar"] = std::string(128, 'f'); }), ownership + "mods/other.jar");
  // File f goes to record f mod 4, and digests are cleared so the ownership checks pass. With
  // 100001 files, record 0 holds 25001 and the total across all records exceeds the limit.
  auto spread_files = [](std::size_t total) {
    return [total](Records& r) {
      r.resize(4, r[0]);
      for (std::size_t i = 0; i < r.size(); ++i) {
        r[i].id = std::to_string(i);
        r[i].file_hashes.clear();
        r[i].files.clear();
        for (std::size_t f = i; f < total; f += r.size()) r[i].files.push_back(fmt::format("mods/{}.jar", f));
      }
    };
  };
  EXPECT_EQ(with(spread_files(100000)), "ok");
  EXPECT_EQ(with(spread_files(100001)), "Installed modpack manifest tracks too many files");
}

TEST(ModpackRegistry, SizeCap) {
  ScratchGame scratch;
  constexpr std::size_t cap = 4 * 1024 * 1024;
  // One bracket, cap minus 2 spaces and one bracket make exactly cap bytes, which is accepted. One
  // more space is refused.
  scratch.write("game/installed_modpacks.json", "[" + std::string(cap - 2, ' ') + "]");
  EXPECT_EQ(read_result(scratch), "ok: 0 records");
  scratch.write("game/installed_modpacks.json", "[" + std::string(cap - 1, ' ') + "]");
  EXPECT_EQ(read_result(scratch), "Installed modpack manifest is too large");

  Records huge = {sample_record()};
  huge[0].summary = std::string(cap, 's');
  // A cap-sized summary pushes the serialized list past the cap, so the write is refused as well.
  EXPECT_EQ(write_installed_modpacks(scratch.game(), huge).error(), "Installed modpack manifest is too large");
}

TEST(ModpackRegistry, ALinkOrFolderIsNeverReadOrReplaced) {
  ScratchGame scratch;
  const std::string outside = "[" + record_text() + "]";
  scratch.write("outside.json", outside);
  // The registry is a symlink to a valid document outside the game directory. Neither reading nor
  // writing follows it, and the link and its target stay unchanged.
  scratch.link("game/installed_modpacks.json", scratch / "outside.json");
  EXPECT_EQ(read_result(scratch), "Installed modpack manifest is not a regular file");
  EXPECT_EQ(write_installed_modpacks(scratch.game(), Records{}).error(), "Refusing to replace a non-regular modpack manifest");
  EXPECT_EQ(scratch.read("outside.json"), outside);
  EXPECT_TRUE(fs::is_symlink(scratch / "game/installed_modpacks.json"));

  fs::remove(scratch / "game/installed_modpacks.json");
  fs::create_directory(scratch / "game/installed_modpacks.json");
  EXPECT_EQ(read_result(scratch), "Installed modpack manifest is not a regular file");
  EXPECT_EQ(write_installed_modpacks(scratch.game(), Records{}).error(), "Refusing to replace a non-regular modpack manifest");
  EXPECT_TRUE(fs::is_directory(scratch / "game/installed_modpacks.json"));
  // A folder in the registry's place is refused the same way, and no regular file appears beside
  // it.
  EXPECT_EQ(scratch.files("game").size(), 0u);
}

TEST(ModpackRegistry, AnInvalidListIsRefusedBeforeAnythingIsTouched) {
  ScratchGame scratch;
  Records records = {sample_record()};
  ASSERT_TRUE(write_installed_modpacks(scratch.game(), records));
  const std::string before = scratch.read("game/installed_modpacks.json");
  records[0].version.clear();
  // The failed write leaves the earlier file byte for byte, with no temporary file beside it.
  EXPECT_EQ(write_installed_modpacks(scratch.game(), records).error(), "Installed modpack has an invalid version");
  EXPECT_EQ(scratch.files("game"), (std::map<std::string, std::string>{{"installed_modpacks.json", before}}));
}

// The writing process is killed before and after each of its system calls in
// turn: the old registry or the new one is readable every time, never none and
// never a torn one.
TEST(ModpackRegistry, AWriteKilledAtAnyStepLeavesAReadableRegistry) {
  ScratchGame scratch;
  Records old_list = {sample_record()};
  Records new_list = old_list;
  new_list[0].version = "6.0.0";
  // 2000 extra paths make the new document much larger than the old one.
  for (int i = 0; i < 2000; ++i) new_list[0].files.push_back(fmt::format("config/file-{}.json", i));

  // `stops` is how many system-call stops the writer may pass before it is killed. It grows by one
  // each round until the writer finishes on its own.
  for (int stops = 0;; ++stops) {
    // The old list is restored each round, so every kill starts from the same file.
    ASSERT_TRUE(write_installed_modpacks(scratch.game(), old_list));
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // The child asks to be traced, then stops itself so the parent gains control before the
      // write begins. It exits with 2 if tracing is refused.
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(2);
      ::raise(SIGSTOP);
      ::_exit(write_installed_modpacks(scratch.game(), new_list) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    // Without a stop, the parent cannot trace its child here, so the test is skipped.
    if (!WIFSTOPPED(status)) GTEST_SKIP() << "this process may not trace its child";
    bool finished = false;
    // Each PTRACE_SYSCALL resumes the writer until its next system-call entry or exit, so round n
    // lets exactly n stops pass.
    for (int stop = 0; stop < stops && !finished; ++stop) {
      ::ptrace(PTRACE_SYSCALL, writer, nullptr, nullptr);
      ::waitpid(writer, &status, 0);
      finished = WIFEXITED(status);
    }
    // A writer that has not finished is killed outright and reaped before the registry is read.
    if (!finished) {
      ::kill(writer, SIGKILL);
      ::waitpid(writer, &status, 0);
    }
    auto records = read_installed_modpacks(scratch.game());
    ASSERT_TRUE(records) << "killed at stop " << stops << ": " << records.error();
    // Once the writer completes all its calls, it must report success and leave the new list. That
    // ends the loop.
    if (finished) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(*records, new_list);
      break;
    }
    EXPECT_TRUE(*records == old_list || *records == new_list) << "killed at stop " << stops;
  }
}

}  // namespace
}  // namespace qv
