/*
 * Pins the checks and text helpers that surround a launch: the memory bound taken from physical
 * memory, request validation, reading stored account records, Java major and main-class values
 * from a profile, token redaction, the debug log header and the GPU preference record. Each test
 * calls free functions directly and compares the displayed error text, or an empty string on
 * success, so the tests need no shared state except a scratch folder in the GPU test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "launch/debug_log.h"
#include "launch/launch_account.h"
#include "launch/launch_request.h"
#include "launch/profile_values.h"
#include "platform/gpu_preference.h"

namespace qv {
namespace {

// One mebibyte, used to give memory sizes in bytes.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Empty on success, so that success and each error text can be compared with EXPECT_EQ alike.
std::string error_of(const Result<void>& result) { return result ? "" : result.error().display(); }
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "" : result.error().display();
}

// The cases pin the bound as whole MiB of memory minus 512, floored at 512 and capped at 262144.
// 16384 MiB gives 15872, 1025 MiB gives 513, anything up to 1024 MiB gives 512, and unknown memory
// gives 7680.
TEST(LaunchRequest, MemoryBoundFollowsThePhysicalMemory) {
  EXPECT_EQ(launch_memory_bound_mb(16384 * kMiB), 15872u);
  // 1023 MiB minus 512 would be 511, below the floor.
  EXPECT_EQ(launch_memory_bound_mb(1023 * kMiB), 512u);
  EXPECT_EQ(launch_memory_bound_mb(100 * kMiB), 512u);
  // Part of a MiB is dropped: 1024 MiB plus 1048575 bytes counts as 1024 MiB, so the result is
  // 512.
  EXPECT_EQ(launch_memory_bound_mb(1024 * kMiB + kMiB - 1), 512u);
  EXPECT_EQ(launch_memory_bound_mb(1025 * kMiB), 513u);
  EXPECT_EQ(launch_memory_bound_mb(1024 * 1024 * kMiB), 262144u);
  EXPECT_EQ(launch_memory_bound_mb(std::nullopt), 7680u);
}

TEST(LaunchRequest, EachCheckHasItsOwnText) {
  LaunchOptions valid;
  valid.version_id = "1.21.1";
  valid.ram_mb = 4096;
  // Each case starts from the valid request and changes one field, so the reported error belongs
  // to that field alone. 8192 is the upper memory bound passed in.
  const auto changed = [&](auto change) {
    LaunchOptions options = valid;
    change(options);
    return error_of(check_launch_request(options, 8192));
  };
  EXPECT_EQ(error_of(check_launch_request(valid, 8192)), "");
  EXPECT_EQ(changed([](auto& o) { o.version_id = "../x"; }).rfind("Launch error: Version ID", 0), 0u);
  // Loader names are matched case-sensitively: only the lower-case names below pass.
  EXPECT_EQ(changed([](auto& o) { o.loader = "Fabric"; }), "Launch error: Unsupported mod loader");
  for (const char* loader : {"vanilla", "fabric", "forge", "neoforge", "optifine"}) {
    EXPECT_EQ(changed([&](auto& o) { o.loader = loader; }), "");
  }
  const std::string memory = "Launch error: Requested memory must be between 512 MB and 8192 MB";
  EXPECT_EQ(changed([](auto& o) { o.ram_mb = 511; }), memory);
  EXPECT_EQ(changed([](auto& o) { o.ram_mb = 8193; }), memory);
  EXPECT_EQ(changed([](auto& o) { o.ram_mb = 512; }), "");
  EXPECT_EQ(changed([](auto& o) { o.ram_mb = 8192; }), "");
  // 16384 characters is the most the extra JVM arguments may hold; one more is refused.
  EXPECT_EQ(changed([](auto& o) { o.extra_jvm_args = std::string(16384, ' '); }), "");
  EXPECT_EQ(changed([](auto& o) { o.extra_jvm_args = std::string(16385, ' '); }),
            "Launch error: Additional JVM arguments are too long");
  EXPECT_EQ(changed([](auto& o) { o.server = "mc.example.org:25565"; }), "");
  EXPECT_EQ(changed([](auto& o) { o.server = "mc.example.org:0"; }), "Launch error: Server address is invalid");
  // 509 characters plus ".net" makes a 513-character host, which is refused just as port 0 is.
  EXPECT_EQ(changed([](auto& o) { o.server = std::string(509, 'a') + ".net"; }),
            "Launch error: Server address is invalid");
}

TEST(LaunchRequest, TheAccountUuidIsTakenAsSent) {
  // Case and braces are kept as sent, so no normalized form is produced.
  EXPECT_EQ(launch_account_uuid({{"uuid", "0123456789ABCDEF0123456789abcdef"}}).value_or(""),
            "0123456789ABCDEF0123456789abcdef");
  EXPECT_EQ(launch_account_uuid({{"uuid", "{01234567-89ab-cdef-0123-456789abcdef}"}}).value_or(""),
            "{01234567-89ab-cdef-0123-456789abcdef}");
  EXPECT_EQ(error_of(launch_account_uuid({{"username", "Steve"}})), "Auth error: Account UUID is missing");
  // A non-string UUID or a record that is not an object counts as missing, not invalid.
  EXPECT_EQ(error_of(launch_account_uuid({{"uuid", 5}})), "Auth error: Account UUID is missing");
  EXPECT_EQ(error_of(launch_account_uuid(Json::array())), "Auth error: Account UUID is missing");
  EXPECT_EQ(error_of(launch_account_uuid({{"uuid", "Steve"}})), "Auth error: Account UUID is invalid");
}

TEST(LaunchAccountRecord, TheStoredRecordIsCheckedAgain) {
  const Json good = {{"uuid", "u-1"}, {"username", "Steve_2"}, {"type", "offline"}};
  struct Case {
    Json change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"type", "mojang"}}, "Auth error: Stored account type is invalid"},
      {{{"type", nullptr}}, "Auth error: Stored account type is invalid"},
      {{{"username", 7}}, "Auth error: Stored account username is missing"},
      {{{"username", "S"}}, "Auth error: Stored account username is invalid"},
      {{{"username", "Seventeen_Letters"}}, "Auth error: Stored account username is invalid"},
      {{{"username", "Steve-2"}}, "Auth error: Stored account username is invalid"},
      {{{"uuid", nullptr}}, "Auth error: Stored account UUID is missing"},
  };
  // Each case overwrites one field of the good record through update, so only that field can cause
  // the failure.
  for (const Case& c : cases) {
    Json record = good;
    record.update(c.change);
    EXPECT_EQ(error_of(read_launch_account(record)), c.error) << record.dump();
  }
  EXPECT_EQ(read_launch_account(good)->skin_model, "classic");
}

TEST(LaunchAccountRecord, SkinModelAndLabels) {
  const Json base = {{"uuid", "u-1"}, {"username", "Steve"}, {"type", "microsoft"}};
  for (const auto& [model, expected] : std::vector<std::pair<Json, std::string>>{
           {"ALEX", "slim"}, {"Slim", "slim"}, {"steve", "classic"}, {7, "classic"}, {nullptr, "classic"}}) {
    Json record = base;
    record["skin_model"] = model;
    EXPECT_EQ(read_launch_account(record)->skin_model, expected) << model;
  }
  Json slim = base;
  slim["skin_model"] = "alex";
  const LaunchAccount account = *read_launch_account(slim);
  EXPECT_EQ(skin_label(slim, account, false), "default (Alex)");
  EXPECT_EQ(skin_label(base, *read_launch_account(base), false), "default (Steve)");
  // With a custom skin and no stored filename, the label is the UUID plus ".png". A stored
  // skin_filename replaces it.
  EXPECT_EQ(skin_label(slim, account, true), "u-1.png");
  slim["skin_filename"] = "mine.png";
  EXPECT_EQ(skin_label(slim, account, true), "mine.png");
  EXPECT_EQ(model_label(account), "SLIM");
  // A record without access_token gives "0".
  EXPECT_EQ(stored_access_token(base), "0");
  EXPECT_EQ(stored_access_token({{"access_token", "abc"}}), "abc");
}

TEST(LaunchProfileValues, JavaMajorAndMainClass) {
  EXPECT_EQ(launch_java_major({{"javaVersion", {{"majorVersion", 21}}}}, "1.8.9"), 21u);
  // An explicit 0 is returned as is, not replaced by the version-based fallback.
  EXPECT_EQ(launch_java_major({{"javaVersion", {{"majorVersion", 0}}}}, "1.21.1"), 0u);
  // 4294967313 is 2^32 + 17, and the result pinned here is 17.
  EXPECT_EQ(launch_java_major({{"javaVersion", {{"majorVersion", 4294967313ULL}}}}, "1.21.1"), 17u);
  // A negative, string or missing major version falls back to a value taken from the version ID, 8
  // for 1.8.9.
  EXPECT_EQ(launch_java_major({{"javaVersion", {{"majorVersion", -1}}}}, "1.8.9"), 8u);
  EXPECT_EQ(launch_java_major({{"javaVersion", {{"majorVersion", "17"}}}}, "1.8.9"), 8u);
  EXPECT_EQ(launch_java_major(Json::object(), "1.8.9"), 8u);

  // Dots separate parts, and $ and _ may appear within them.
  for (const char* name : {"net.minecraft.client.main.Main", "Main", "a.b$C", "_x.y1"}) {
    EXPECT_EQ(launch_main_class({{"mainClass", name}}).value_or(""), name);
  }
  for (const char* name : {"", "a..b", ".a", "a.", "net.minecraft-client.Main", "a b"}) {
    EXPECT_EQ(error_of(launch_main_class({{"mainClass", name}})),
              "Launch error: Version metadata has an invalid main class")
        << name;
  }
  // 512 characters is the longest accepted main class.
  EXPECT_EQ(error_of(launch_main_class({{"mainClass", std::string(513, 'a')}})),
            "Launch error: Version metadata has an invalid main class");
  EXPECT_EQ(launch_main_class({{"mainClass", std::string(512, 'a')}}).value_or(""), std::string(512, 'a'));
  // A non-string main class is reported as missing rather than invalid.
  EXPECT_EQ(error_of(launch_main_class({{"mainClass", 5}})), "Launch error: Version metadata has no main class");
}

TEST(DebugLogText, TokensAreRedactedWhereverTheyStand) {
  const std::string token = "secret-token";
  EXPECT_EQ(redact_token("--accessToken secret-token and xsecret-tokenx", token),
            "--accessToken [REDACTED] and x[REDACTED]x");
  // Tokens shorter than four characters are left in place: "0" and "abc" stay, while the
  // four-character "abcd" is replaced.
  EXPECT_EQ(redact_token("0 and 0", "0"), "0 and 0");
  EXPECT_EQ(redact_token("abc", "abc"), "abc");
  EXPECT_EQ(redact_token("abcd", "abcd"), "[REDACTED]");
  EXPECT_EQ(redact_launch_arguments({"--accessToken", token, "token:" + token}, token),
            (std::vector<std::string>{"--accessToken", "[REDACTED]", "token:[REDACTED]"}));
}

TEST(DebugLogText, HeaderWritesTheArgumentsAsAListLiteral) {
  EXPECT_EQ(argument_list_literal({}), "[]");
  EXPECT_EQ(argument_list_literal({"-Xmx2048m", "C:\\Games\\.minecraft", "say \"hi\"", "a\tb\nc\x01\x7f",
                                   "\xc2\x85 and \xc2\xa0"}),
            "[\"-Xmx2048m\", \"C:\\\\Games\\\\.minecraft\", \"say \\\"hi\\\"\", \"a\\tb\\nc\\u{1}\\u{7f}\", "
            "\"\\u{85} and \xc2\xa0\"]");
  EXPECT_EQ(debug_log_header("/jdk/bin/java", {"-Xmx1m", "Main"}, {"default (Steve)", "CLASSIC"}),
            "--- LAUNCH DEBUG ---\nJava Path: /jdk/bin/java\nJVM Args: [\"-Xmx1m\", \"Main\"]\n"
            "Skin: default (Steve)\nModel: CLASSIC\n--------------------\n\n");
}

TEST(GpuPreference, OnlyAnExistingAbsoluteExecutableIsNamedByItsCanonicalPath) {
  // Records each name and value pair instead of writing them anywhere, so the calls' effect can be
  // compared.
  struct Recorder final : GpuPreferenceSink {
    std::vector<std::pair<std::string, std::string>> values;
    void set_value(std::string_view name, std::string_view data) override { values.emplace_back(name, data); }
  } sink;
  const auto folder = std::filesystem::temp_directory_path() / "qv-gpu-preference";
  std::filesystem::create_directories(folder / "jdk/bin");
  std::ofstream(folder / "jdk/bin/java") << "x";
  // A bare command name and a missing file add nothing. Only the existing path is recorded, under
  // its canonical form with the ".." removed.
  set_gpu_preference("java", sink);
  set_gpu_preference((folder / "missing").string(), sink);
  set_gpu_preference((folder / "jdk/bin/../bin/java").string(), sink);
  EXPECT_EQ(sink.values, (std::vector<std::pair<std::string, std::string>>{
                             {std::filesystem::canonical(folder / "jdk/bin/java").string(), "GpuPreference=2;"}}));
  EXPECT_EQ(gpu_preference_value_name("\\\\?\\C:\\Java\\bin\\javaw.exe"), "C:\\Java\\bin\\javaw.exe");
  EXPECT_EQ(gpu_preference_value_name("C:\\Java\\bin\\javaw.exe"), "C:\\Java\\bin\\javaw.exe");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv
