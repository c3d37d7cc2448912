/*
 * Builds the `download-progress` and `download-status` event payloads and sends them through an
 * `EventSink`.
 */
#include "download/download_events.h"

#include <cmath>

namespace qv {

Json download_progress_payload(const DownloadProgress& progress) {
  Json payload = Json::object();
  payload["file"] = progress.file;
  payload["downloaded"] = progress.downloaded;
  payload["total"] = progress.total;
  // JSON numbers cannot hold NaN or infinity, so a non-finite speed is sent as null.
  payload["speed_kbps"] = std::isfinite(progress.speed_kbps) ? Json(progress.speed_kbps) : Json(nullptr);
  payload["files_done"] = progress.files_done;
  payload["files_total"] = progress.files_total;
  payload["status"] = progress.status;
  return payload;
}

void emit_download_progress(EventSink& events, Json& payload, std::uint64_t files_done) {
  // Writes into the caller's payload, so the count stays in it after sending.
  payload["files_done"] = files_done;
  events.emit("download-progress", payload);
}

void emit_download_status(EventSink& events, std::string_view status) {
  events.emit("download-status", Json{{"status", status}});
}

}  // namespace qv
