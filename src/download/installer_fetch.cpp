/*
 * Two helpers for loader installers: one downloads an installer JAR into memory, the other reads
 * one JSON entry out of the opened installer archive. The fetch hands a status check, a byte cap
 * and a memory sink to a single request, so a failure in any of them ends the transfer with that
 * part's error. The entry reader limits what it keeps by counting the bytes it actually inflates.
 */
#include "download/installer_fetch.h"

#include <fmt/format.h>

#include "net/body_parts.h"
#include "net/reason_phrase.h"

namespace qv {

Result<std::string> fetch_installer_bytes(const net::HttpClient& client, const net::Url& url, std::string_view label,
                                          std::uint64_t cap) {
  // Any status the check rejects becomes a download error naming the label and the status text.
  net::RequireSuccess success([&](int status) {
    return AppError::download(fmt::format("Failed to download {} (HTTP {})", label, net::status_text(status)));
  });
  // The first error is for a body longer than `cap`, the second for a length that overflows while
  // being counted.
  net::ByteCap limit(cap, AppError::download(fmt::format("{} is too large", label)),
                     AppError::download(fmt::format("{} size overflow", label)));
  net::MemorySink body;
  auto sent = client.send(net::Request{.url = url}, {&success, &limit, &body});
  if (!sent) return fail(std::move(sent.error()));
  // Only reached when every part accepted the response, so the sink holds the whole body.
  return body.take();
}

Result<Json> read_zip_entry(const archive::ZipArchive& archive, std::string_view entry_name,
                            std::string_view archive_label) {
  const auto too_large = [&] {
    return AppError::download(fmt::format("{} in {} is too large", entry_name, archive_label));
  };
  const auto index = archive.find(entry_name);
  if (!index) return fail(AppError::download(fmt::format("{} not in {}: file not found", entry_name, archive_label)));
  // The header's size is checked first, so an entry that claims to be too large is refused before
  // anything is inflated.
  if (archive.entries()[*index].uncompressed_size > installer_entry_max_bytes) return fail(too_large());
  // The declared size may lie: the produced bytes are counted, not trusted.
  auto reader = archive.open_entry(*index, {.check_declared_size = false});
  if (!reader) {
    return fail(AppError::download(fmt::format("{} not in {}: {}", entry_name, archive_label, reader.error().text)));
  }
  std::string content;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    auto got = reader->read(std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
    if (!got) return fail(AppError::io(got.error().text));
    if (*got == 0) break;
    // Written as a subtraction so it cannot overflow: with 16,777,000 bytes held, a full
    // 65,536-byte chunk exceeds the 216 left and fails. `content` never passes the cap, so the
    // subtraction cannot underflow.
    if (*got > installer_entry_max_bytes - content.size()) return fail(too_large());
    content.append(buffer.data(), *got);
  }
  // Text that does not parse strictly is reported as a JSON error, not as a download error.
  auto parsed = parse_json_strict(content);
  if (!parsed) return fail(AppError::json(parsed.error().display()));
  return std::move(*parsed);
}

}  // namespace qv
