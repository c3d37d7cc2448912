/*
 * Builds the fake Java server that the server tests launch, and holds the small helpers those
 * tests share. The Server class is compiled from its Java source with javac into a temporary
 * directory, read back, and packed by the zip builder into a JAR along with a manifest, a mode
 * file and padding. WatchedJava writes a shell wrapper that execs the machine's java and watches
 * the wrapper for opens through inotify. EventRecorder keeps emitted events under one mutex and
 * wakes waiters through a condition variable. read_file and write_file do whole-file binary I/O.
 */
#include "fake_server.h"

#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "zip_builder.h"

namespace qv::test {
namespace stdfs = std::filesystem;

namespace {

const std::string& fake_server_class() {
  // The lambda runs once, on first use, through the function-local static. If it throws, the
  // static stays uninitialised and the next call compiles again.
  static const std::string bytes = [] {
    std::string pattern = (stdfs::temp_directory_path() / "qv-fake-server-XXXXXX").string();
    const stdfs::path classes = ::mkdtemp(pattern.data());
    const std::string command = "javac -nowarn --release 11 -d '" + classes.string() + "' '" + QV_SERVER_JAVA_DIR +
                                "/fake/Server.java' 2>&1";
    const int status = std::system(command.c_str());
    // A failed compile leaves compiled empty, which the check below tests. The classes directory
    // is removed before that check, so it goes away on failure as well.
    std::string compiled = status == 0 ? read_file(classes / "fake" / "Server.class") : std::string();
    std::error_code ignored;
    stdfs::remove_all(classes, ignored);
    if (compiled.empty()) throw std::runtime_error("javac failed: " + command);
    return compiled;
  }();
  return bytes;
}

}  // namespace

std::string fake_server_jar(std::string_view mode) {
  return testing::build_zip({
      testing::zip_entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: fake.Server\r\n\r\n"),
      testing::zip_entry("fake/Server.class", fake_server_class()),
      testing::zip_entry("mode.txt", mode),
      testing::zip_entry("padding.bin", std::string(120000, 'p')),
  });
}

std::string system_java() {
  static const std::string path = stdfs::canonical("/usr/bin/java").string();
  return path;
}

WatchedJava::WatchedJava(const stdfs::path& path) : path_(path) {
  // The wrapper passes every argument on to the real java, so the code under test finds a working
  // executable at path.
  write_file(path, "#!/bin/sh\nexec '" + system_java() + "' \"$@\"\n");
  stdfs::permissions(path, stdfs::perms::owner_all);
  // Made after the file is written, so that writing it is not counted.
  watch_ = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  // Only IN_OPEN is watched. Executing the script opens it, and that open is what ran() reports.
  if (!watch_ || ::inotify_add_watch(watch_.get(), path.c_str(), IN_OPEN) < 0)
    throw std::runtime_error("cannot watch " + path.string());
}

bool WatchedJava::ran() const {
  alignas(inotify_event) char events[4096];
  bool opened = false;
  while (::read(watch_.get(), events, sizeof events) > 0) opened = true;
  return opened;
}

std::string jar_body(std::size_t size) {
  std::string body = "PK\x03\x04";
  // resize pads with 'j' after the 4-byte signature. substr trims the signature when size is under
  // 4; for example, jar_body(2) is "PK".
  body.resize(size, 'j');
  return body.substr(0, size);
}

void EventRecorder::emit(std::string_view name, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(name), payload);
  // Wakes every wait_for caller so each one recounts under the lock.
  changed_.notify_all();
}

std::vector<Json> EventRecorder::payloads(std::string_view name) {
  std::lock_guard lock(mutex_);
  std::vector<Json> found;
  for (const auto& [event, payload] : events_)
    if (event == name) found.push_back(payload);
  return found;
}

bool EventRecorder::wait_for(std::string_view name, std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate is rechecked on each wake and counts only matching names. A count of 0 is met at
  // once, and a timeout with too few matches returns false.
  return changed_.wait_for(lock, limit, [&] {
    return std::ranges::count_if(events_, [&](const auto& event) { return event.first == name; }) >=
           static_cast<std::ptrdiff_t>(count);
  });
}

std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const stdfs::path& path, std::string_view bytes) {
  // Missing parent directories are made first. Errors from the write itself are not reported.
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace qv::test
