/*
 * Picks the operation id and sends "content-install-progress" events as JSON. DownloadProgress
 * throttles a download's events by steady-clock time, but always sends its starting event, any
 * chunk that reaches the declared length, and a closing one.
 */
#include "mods/install/content_progress.h"

#include "core/unicode_text.h"
#include "fs/random_id.h"

namespace qv {
namespace {

constexpr std::chrono::milliseconds kProgressInterval{80};

template <class T>
Json or_null(const std::optional<T>& value) {
  // Absent counts become JSON null rather than being left out, so every event has the same keys.
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string content_operation_id(const std::optional<std::string>& given) {
  // Trimming only decides whether the given id counts; an accepted id is returned untrimmed, so "
  // a " stays " a ".
  if (given && !trim_unicode_white_space(*given).empty()) return *given;
  return random_uuid();
}

void emit_content_install_progress(const ContentOperation& operation, const ContentProgress& progress) {
  Json payload = Json::object();
  payload["operationId"] = operation.id;
  payload["category"] = content_type_name(operation.category);
  payload["phase"] = progress.phase;
  payload["message"] = progress.message;
  payload["downloadedBytes"] = progress.downloaded_bytes;
  payload["totalBytes"] = or_null(progress.total_bytes);
  payload["filesDone"] = or_null(progress.files_done);
  payload["filesTotal"] = or_null(progress.files_total);
  payload["currentFile"] = or_null(progress.current_file);
  operation.events.emit(kContentInstallProgressEvent, payload);
}

void emit_content_install_stage(const ContentOperation& operation, std::string_view phase, std::string_view message) {
  emit_content_install_progress(operation, ContentProgress{.phase = phase, .message = message});
}

void DownloadProgress::start(std::optional<std::uint64_t> declared_length) {
  declared_length_ = declared_length;
  send(0, declared_length_);
}

void DownloadProgress::after_chunk(std::uint64_t received) {
  // Without a declared length only the 80 ms interval triggers events. With 1000 bytes declared, a
  // chunk bringing received to 1000 sends at once, even 10 ms after the last event.
  const bool complete = declared_length_ && received >= *declared_length_;
  if (complete || std::chrono::steady_clock::now() - last_event_ >= kProgressInterval) send(received, declared_length_);
}

// Without a declared length the closing total is the bytes received, e.g. 5000 of 5000.
void DownloadProgress::finish(std::uint64_t received) { send(received, declared_length_.value_or(received)); }

void DownloadProgress::send(std::uint64_t received, std::optional<std::uint64_t> total) {
  ContentProgress event = labels_;
  event.downloaded_bytes = received;
  event.total_bytes = total;
  emit_content_install_progress(*operation_, event);
  last_event_ = std::chrono::steady_clock::now();
}

}  // namespace qv
