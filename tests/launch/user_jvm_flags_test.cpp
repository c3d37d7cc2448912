/*
 * Checks the filter that decides which user-typed JVM flags reach the launch command line.
 * filter_user_jvm_flag returns the flag itself when it is kept and nullopt when it is dropped.
 * filter_user_jvm_flags splits a typed string into tokens, runs each token through that filter and
 * returns the kept ones in typed order.
 */
#include <gtest/gtest.h>

#include "launch/user_jvm_flags.h"

namespace qv {
namespace {

TEST(UserJvmFlags, KeepsOnlyTuningPropertiesModulesAndAssertions) {
  // Option names match in any case, so "-XX:+useg1gc" and "-EA" pass like their usual spellings. A
  // numeric value may carry one leading plus, and 0, 1024 and 600000 all sit within their bounds.
  const char* kept[] = {
      "-XX:+UseG1GC",
      "-XX:+useg1gc",
      "-XX:+UseZGC",
      "-XX:+AlwaysPreTouch",
      "-XX:+UseShenandoahGC",
      "-XX:+DisableExplicitGC",
      "-XX:+PerfDisableSharedMem",
      "-XX:+UseStringDeduplication",
      "-XX:-OmitStackTraceInFastThrow",
      "-XX:+UnlockExperimentalVMOptions",
      "-XX:MaxGCPauseMillis=200",
      "-XX:MaxGCPauseMillis=600000",
      "-XX:MaxGCPauseMillis=+50",
      "-XX:InitiatingHeapOccupancyPercent=100",
      "-XX:G1NewSizePercent=20",
      "-XX:G1MaxNewSizePercent=100",
      "-XX:ParallelGCThreads=0",
      "-XX:ConcGCThreads=1024",
      "-XX:TieredStopLevel=4",
      "-XX:SoftRefLRUPolicyMSPerMB=1000000",
      "-Dfile.encoding=UTF-8",
      "-Duser.timezone=Europe/Moscow",
      "-Duser.country=RU",
      "-Duser.language=ru",
      "-Djava.awt.headless=true",
      "-Djava.net.preferIPv4Stack=true",
      "-Dlog4j2.formatMsgNoLookups=true",
      "--add-opens=java.base/java.lang=ALL-UNNAMED",
      "--add-exports=java.base/sun.nio.ch=ALL-UNNAMED",
      "--enable-preview",
      "-ea",
      "-EA",
      "-da",
  };
  // A kept flag comes back exactly as typed, not rewritten or normalised.
  for (const char* flag : kept) EXPECT_EQ(filter_user_jvm_flag(flag), std::optional<std::string_view>(flag)) << flag;
}

TEST(UserJvmFlags, DropsEverythingElse) {
  // Worked bounds: MaxGCPauseMillis accepts 600000 but not 600001, and TieredStopLevel accepts 4
  // but not 5. A value too large for any integer type is dropped, and a trailing blank also makes
  // a number malformed.
  const std::string dropped[] = {
      // Blocked prefixes, in any case.
      "-Xmx4G",
      "-xmx4g",
      "-Xms1G",
      "-Xss2M",
      "-agentpath:/x.so",
      "-agentlib:jdwp",
      "-javaagent:/x.jar",
      "-Xrunx",
      "-Xbootclasspath/a:/x",
      "-Djava.system.class.loader=X",
      "-XX:OnError=sh",
      "-XX:OnOutOfMemoryError=sh",
      "-Djava.security.manager",
      "-Djava.library.path=/x",
      "-Dorg.lwjgl.librarypath=/x",
      "-XX:LogFile=/x",
      "-XX:ErrorFile=/x",
      // Argument files, control and shell characters.
      "@/tmp/flags",
      "-XX:+UseZGC;",
      "-XX:+UseZGC\x01",
      "-Dfile.encoding=UTF-8\xc2\x85",
      "-Da=$HOME",
      "-ea&",
      "-ea|",
      "-ea`",
      "-ea(",
      "-ea)",
      "-ea\"",
      "-ea'",
      // Numbers out of bounds or malformed.
      "-XX:MaxGCPauseMillis=600001",
      "-XX:MaxGCPauseMillis=-1",
      "-XX:MaxGCPauseMillis=",
      "-XX:MaxGCPauseMillis=+",
      "-XX:MaxGCPauseMillis=++5",
      "-XX:MaxGCPauseMillis=5 ",
      "-XX:TieredStopLevel=5",
      "-XX:ParallelGCThreads=99999999999999999999999",
      // Properties outside the table or with a bad value.
      "-Duser.home=C:\\x",
      "-Dfile.encoding",
      "-Dfile.encoding=",
      "-Dfile.encoding=UTF 8",
      "-Dfile.encoding=a,b",
      "-Duser.timezone=" + std::string(65, 'a'),
      // Module flags beyond their characters or length; assertions with arguments.
      "--add-opens=java.base/java.lang=ALL-UNNAMED,other",
      "--add-opens=" + std::string(245, 'a'),
      "-ea:com.example...",
      // Anything unknown, and the length bound.
      "-XX:+UseParallelGC",
      "-verbose",
      "--enable-preview=1",
      // 513 bytes, though the number is fine.
      "-XX:MaxGCPauseMillis=" + std::string(492, '0'),
  };
  // The prefix "-XX:MaxGCPauseMillis=" is 21 bytes, so 491 zeros make 512 bytes and pass while 492
  // make 513 and fail. "--add-opens=" is 12 bytes, so 244 letters reach exactly 256. A property
  // value of 64 bytes passes where the 65-byte one failed.
  for (const auto& flag : dropped) EXPECT_EQ(filter_user_jvm_flag(flag), std::nullopt) << flag;
  // The same at 512 bytes, a module flag at its 256, a property value at its 64.
  for (const std::string& flag : {"-XX:MaxGCPauseMillis=" + std::string(491, '0'),
                                  "--add-opens=" + std::string(244, 'a'), "-Dfile.encoding=" + std::string(64, 'a')}) {
    EXPECT_EQ(filter_user_jvm_flag(flag), std::optional<std::string_view>(flag)) << flag;
  }
}

TEST(UserJvmFlags, SplitsAtAnyWhiteSpaceAndKeepsTheOrderTyped) {
  // The multi-byte sequences between tokens also split them, as the expected vector shows.
  // "-Xmx4G" is dropped and the rest keep their typed order.
  EXPECT_EQ(filter_user_jvm_flags("  -Xmx4G   -XX:+UseG1GC \t\n-XX:MaxGCPauseMillis=50\xe3\x80\x80-ea\xc2\xa0-da "),
            (std::vector<std::string>{"-XX:+UseG1GC", "-XX:MaxGCPauseMillis=50", "-ea", "-da"}));
  // Input that is only white space, or is empty, gives an empty vector rather than one empty
  // token.
  EXPECT_EQ(filter_user_jvm_flags(" \t\r\n\xe2\x80\xa8 "), std::vector<std::string>{});
  EXPECT_EQ(filter_user_jvm_flags(""), std::vector<std::string>{});
  // Quotes mean nothing: a value with a blank cannot be passed.
  EXPECT_EQ(filter_user_jvm_flags("\"-Duser.timezone=Europe/Moscow\" -Duser.country=R U"),
            std::vector<std::string>{"-Duser.country=R"});
}

}  // namespace
}  // namespace qv
