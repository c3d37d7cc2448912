/*
 * Downloads one catalogue file into its content folder. install_plain_file puts a
 * ContentResponseCheck ahead of a PlainFileSink in the parts given to stream_content. The sink
 * does nothing on disk until on_head: there it resolves the folder, removes stale siblings and
 * creates an exclusive temporary file. Each chunk is then written under a size cap, and on_end
 * syncs and closes the file. Afterwards progress is reported, the content lock is taken and
 * finalize renames the temporary file over the target. The TempFileAtGuard is disarmed only after
 * that rename. remove_stale_download_temps clears leftovers in the folders of four content types.
 */
#include "mods/install/plain_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "fs/dir_ops.h"
#include "fs/temp_file_guard.h"
#include "fs/temp_sibling.h"
#include "mods/content_dir.h"
#include "mods/held_dir.h"
#include "mods/install/content_client.h"
#include "mods/install/content_install_lock.h"

namespace qv {
namespace {

constexpr std::string_view kDownloadMessage = "Скачивание файла";

AppError plain_failure(std::string text) { return AppError::message(std::move(text)); }

// The body's way into the content folder: the folder is resolved and the
// temporary file made once the answer has passed the command's checks.
class PlainFileSink final : public net::BodyPart {
 public:
  // The sink keeps references to the caller's arguments, so it must not outlive
  // install_plain_file's parameters. Progress starts as one file to do.
  PlainFileSink(const ContentOperation& operation, const GameDir& game, const SafeName& filename,
                const std::optional<std::string>& subfolder, const std::optional<std::string>& content_type)
      : game_(game),
        filename_(filename),
        subfolder_(subfolder),
        content_type_(content_type),
        progress_(operation, ContentProgress{.phase = "download",
                                             .message = kDownloadMessage,
                                             .files_done = 0,
                                             .files_total = 1,
                                             .current_file = filename.text()}) {}

  Result<void> on_head(const net::ResponseHead& head) override {
    auto folder = resolve_content_dir(game_, subfolder_, content_type_);
    if (!folder) return fail(plain_failure(std::move(folder.error())));
    folder_ = std::move(*folder);
    // Stale siblings of this file name are cleared before a new one is named.
    remove_stale_temp_siblings(folder_.fd.get(), filename_);
    auto temp = temp_sibling_name(filename_);
    if (!temp) return fail(plain_failure(temp.error().text));
    // The creation is exclusive and fails when the name already exists.
    auto file = create_file_exclusive(folder_.fd.get(), *temp);
    if (!file) return fail(plain_failure(file.error().text));
    // The guard is set right after the file exists, so any later failure leaves the temporary file
    // armed for removal.
    temp_.emplace(folder_.fd.get(), temp->text());
    temp_name_ = std::move(*temp);
    file_ = std::move(*file);
    // The length may be absent; it is kept for the install-stage report.
    declared_length_ = head.content_length;
    progress_.start(head.content_length);
    return {};
  }

  Result<void> on_data(std::string_view chunk) override {
    // The cap is tested as a subtraction, so the sum cannot overflow. With cap C and received
    // C-10, a chunk of 11 bytes is refused. Received never exceeds C, so the subtraction cannot
    // wrap.
    if (chunk.size() > kContentDownloadCap - received_)
      return fail(plain_failure("Download exceeded maximum allowed size"));
    received_ += chunk.size();
    if (auto written = write_all(file_.get(), chunk); !written) return fail(plain_failure(written.error().text));
    progress_.after_chunk(received_);
    return {};
  }

  Result<void> on_end() override {
    // release hands the descriptor to close, so UniqueFd does not close it again. If fsync fails,
    // the descriptor stays in file_ and is closed there.
    if (::fsync(file_.get()) != 0 || ::close(file_.release()) != 0) return fail(plain_failure(os_error_text(errno)));
    return {};
  }

  // Puts the finished file in place of the target.
  std::expected<void, std::string> finalize() {
    // The path is used only for messages.
    const auto target = folder_.path / filename_.text();
    auto kind = entry_kind_at(folder_.fd.get(), filename_.c_str());
    // A failed lookup, a missing entry or a regular file lets the rename go ahead; only a link or
    // folder stops it.
    if (kind && (*kind == EntryKind::Symlink || *kind == EntryKind::Directory))
      return std::unexpected(fmt::format("Refusing to replace non-regular file: {}", target.string()));
    // Both names are in the same folder, so renameat puts the new file in place of the target in
    // one step.
    if (::renameat(folder_.fd.get(), temp_name_->c_str(), folder_.fd.get(), filename_.c_str()) != 0)
      return std::unexpected(fmt::format("Failed to finalize downloaded file: {}", os_error_text(errno)));
    // Disarmed only once the temporary name is gone, so that every earlier exit removes it.
    temp_->armed = false;
    return {};
  }

  std::uint64_t received() const { return received_; }
  std::optional<std::uint64_t> declared_length() const { return declared_length_; }

 private:
  const GameDir& game_;
  const SafeName& filename_;
  const std::optional<std::string>& subfolder_;
  const std::optional<std::string>& content_type_;
  DownloadProgress progress_;
  // Empty until on_head resolves it; finalize relies on on_head having run.
  HeldDir folder_;
  std::optional<SafeName> temp_name_;
  std::optional<TempFileAtGuard> temp_;
  UniqueFd file_;
  std::optional<std::uint64_t> declared_length_;
  std::uint64_t received_ = 0;
};

}  // namespace

void remove_stale_download_temps(const HeldDir& game_root) {
  // Worlds and modpacks are fetched into scratch of their own instead.
  for (ContentType type : {ContentType::Mods, ContentType::Shaders, ContentType::ResourcePacks, ContentType::Plugins})
    for (const HeldDir& folder : existing_content_dirs(game_root, type)) remove_stale_temp_siblings(folder.fd.get());
}

std::expected<void, std::string> install_plain_file(const ContentOperation& operation, const net::HttpClient& client,
                                                    const net::Url& url, const GameDir& game, const SafeName& filename,
                                                    const std::optional<std::string>& subfolder,
                                                    const std::optional<std::string>& content_type) {
  ContentResponseCheck check;
  PlainFileSink sink(operation, game, filename, subfolder, content_type);
  // The check comes first in the parts, so its verdict on the answer stands before the sink opens
  // any file.
  net::BodyPart* const parts[] = {&check, &sink};
  if (auto head = stream_content(client, url, parts, network_request_failed); !head)
    return std::unexpected(std::move(head.error()));
  emit_content_install_progress(operation, ContentProgress{.phase = "install",
                                                           .message = "Установка файла",
                                                           .downloaded_bytes = sink.received(),
                                                           .total_bytes = sink.declared_length().value_or(sink.received()),
                                                           .files_done = 1,
                                                           .files_total = 1,
                                                           .current_file = filename.text()});
  // The lock is taken only after the body is in, so the download streams without holding it. Only
  // the rename runs under the lock.
  auto lock = lock_content_for_install(operation, "install", game);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (auto placed = sink.finalize(); !placed) return placed;
  emit_content_install_stage(operation, "done", "Контент установлен");
  return {};
}

}  // namespace qv
