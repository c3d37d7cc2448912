/*
 * Tests that DeliveryQueue asks for one flush per burst and keeps each thread's order, and that
 * bridge calls parse strictly and answers serialise as JSON.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/bridge.h"
#include "shell/delivery_queue.h"

namespace qv::shell {
namespace {

// Four threads push 1000 items each. push returns true when a flush must be scheduled: once for
// the whole burst of 4000 items, and again for the first push after take.
TEST(DeliveryQueue, OneFlushServesABurstAndKeepsEachThreadsOrder) {
  DeliveryQueue<std::pair<int, int>> queue;
  std::atomic<int> flushes_asked{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i)
        if (queue.push({t, i})) ++flushes_asked;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(flushes_asked.load(), 1);
  auto items = queue.take();
  ASSERT_EQ(items.size(), 4000u);
  std::vector<int> next(4, 0);
  // Each thread's indices must come out 0, 1, 2… in sequence, while threads may interleave freely.
  for (auto [thread, index] : items) EXPECT_EQ(index, next[thread]++);
  // After a take, the next push must schedule a new flush.
  EXPECT_TRUE(queue.push({0, 0}));
  EXPECT_FALSE(queue.push({0, 1}));
}

TEST(BridgeCall, ReadsCommandAndArguments) {
  auto call = parse_bridge_call(R"({"command":"check_folder_exists","args":{"path":"/tmp"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "check_folder_exists");
  EXPECT_EQ(call->args, Json({{"path", "/tmp"}}));
  auto without_args = parse_bridge_call(R"({"command":"get_game_dir"})");
  ASSERT_TRUE(without_args);
  EXPECT_EQ(without_args->args, Json::object());
  // Refused: empty input, a non-object, a missing or non-string command, and trailing text.
  for (std::string_view bad : {"", "[]", "{\"args\":{}}", "{\"command\":5}", "{\"command\":\"x\"} trailing"})
    EXPECT_FALSE(parse_bridge_call(bad)) << bad;
}

TEST(BridgeCall, AnswersKeepErrorsAsPlainTextAndSurviveBadBytes) {
  // Success carries "value" and no "error"; failure carries the plain error string and no "value".
  EXPECT_EQ(answer_json({true, Json(nullptr), {}}), R"({"ok":true,"value":null})");
  EXPECT_EQ(answer_json({false, {}, "Command x not found"}), R"({"ok":false,"error":"Command x not found"})");
  // Game output may hold bytes that are not UTF-8; the answer still goes out.
  EXPECT_EQ(answer_json({true, Json("a\xFF"), {}}), "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace qv::shell
