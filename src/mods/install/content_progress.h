#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "mods/content_dir.h"

namespace qv {

inline constexpr std::string_view kContentInstallProgressEvent = "content-install-progress";

// What every event of one download_mod_file call carries: the page's id for
// it and the content type it installs.
struct ContentOperation {
  EventSink& events;
  std::string id;
  ContentType category;
};

// The id echoed in the call's events: the page's own, exactly as given, when
// it holds anything but white space; else a fresh random UUID.
std::string content_operation_id(const std::optional<std::string>& given);

// One "content-install-progress" event; a stage event leaves the counts at 0
// and null.
struct ContentProgress {
  std::string_view phase;
  std::string_view message;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes = {};
  std::optional<std::uint64_t> files_done = {};
  std::optional<std::uint64_t> files_total = {};
  std::optional<std::string_view> current_file = {};
};

void emit_content_install_progress(const ContentOperation& operation, const ContentProgress& progress);
void emit_content_install_stage(const ContentOperation& operation, std::string_view phase, std::string_view message);

// The events of one streamed download: one as it starts, then after a chunk
// once the declared length is reached or 80 ms after the previous event, so
// that a fast download does not flood the page.
class DownloadProgress {
 public:
  // `labels` names the phase, message and files; the byte counts are filled in.
  DownloadProgress(const ContentOperation& operation, ContentProgress labels)
      : operation_(&operation), labels_(labels) {}

  void start(std::optional<std::uint64_t> declared_length);
  void after_chunk(std::uint64_t received);
  // The closing event of a finished download, in the download's own phase.
  void finish(std::uint64_t received);

 private:
  void send(std::uint64_t received, std::optional<std::uint64_t> total);

  const ContentOperation* operation_;
  ContentProgress labels_;
  std::optional<std::uint64_t> declared_length_;
  std::chrono::steady_clock::time_point last_event_;
};

}  // namespace qv
