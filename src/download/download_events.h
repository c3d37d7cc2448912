#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/event_sink.h"

namespace qv {

// Payload of `download-progress`: one per finished file.
struct DownloadProgress {
  std::string file;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double speed_kbps = 0.0;
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  // "verified" (already present and correct) or "downloading" (fetched).
  std::string status;
};

// The payload of `download-progress`, built on whichever thread finished the
// file; its `files_done` is filled in when it is sent.
Json download_progress_payload(const DownloadProgress& progress);
void emit_download_progress(EventSink& events, Json& payload, std::uint64_t files_done);

// `download-status` with {"status": text}.
void emit_download_status(EventSink& events, std::string_view status);

}  // namespace qv
