#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event_sink.h"
#include "core/json.h"
#include "fs/unique_fd.h"

namespace qv::test {

// A JAR of the javac-built fake server (see java/fake/Server.java) in the
// given mode, padded past the 100000 bytes a server JAR needs at least.
std::string fake_server_jar(std::string_view mode = "console");

// The machine's own Java, its real path.
std::string system_java();

// A Java executable at `path` that runs the machine's own, watched: the
// kernel notes its opening as a process is started from it, before the start
// returns, so a start that was ended at once is still seen.
class WatchedJava {
 public:
  explicit WatchedJava(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return path_; }
  // Whether it was opened, as running it does, since the last asking.
  bool ran() const;

 private:
  std::filesystem::path path_;
  UniqueFd watch_;
};

// A JAR-looking body ("PK" first) of exactly `size` bytes.
std::string jar_body(std::size_t size);

// Records events from any thread and lets a test wait for them.
class EventRecorder final : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override;
  // The payloads of every event of that name so far.
  std::vector<Json> payloads(std::string_view name);
  // False when fewer than `count` events of that name arrived in time.
  bool wait_for(std::string_view name, std::size_t count, std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::test
