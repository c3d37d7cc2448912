/*
 * Stores, changes, clears and exports an account's custom skin. Saving and clearing share one
 * order. They validate the id, reach the skins folder and confirm the account exists, then change
 * "{uuid}.png" while setting the previous file aside, and merge keys into the account record. If
 * that save fails the set-aside file is put back; otherwise it is dropped. Export reads the stored
 * file, checks it again and writes it to the path the caller's chooser answers.
 */
#include "storage/skins/custom_skin.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/app_error.h"
#include "core/utf8.h"
#include "fs/dir_ops.h"
#include "storage/skins/skin_account.h"
#include "storage/skins/skin_png.h"
#include "storage/skins/skin_rules.h"
#include "storage/skins/skin_set_aside.h"
#include "storage/skins/skins_dir.h"

namespace qv {
namespace {

// Seconds since the Unix epoch, stored as skin_updated_at.
std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The page hands over what its file dialog chose: an absolute path. Anything
// else cannot name the picked file.
std::optional<std::filesystem::path> picked_file(std::string_view text) {
  // Empty, relative or NUL-containing text is refused; a NUL could not pass through a C path
  // anyway.
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
  return std::filesystem::path(text);
}

std::string display_name(const std::filesystem::path& picked) {
  // Falls back to "skin.png" when safe_skin_filename rejects the picked file's name.
  return safe_skin_filename(picked.filename().string()).value_or("skin.png");
}

std::expected<void, std::string> write_exported(const std::string& path, std::string_view bytes) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; an existing
  // regular file is truncated and overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected("Ошибка записи файла: " + os_error_text(errno));
  UniqueFd file(fd);
  if (auto written = write_all(fd, bytes); !written)
    return std::unexpected("Ошибка записи файла: " + written.error().text);
  // The descriptor leaves UniqueFd so that close runs once, here, and its error, which can report
  // a late write failure, is returned.
  if (::close(file.release()) != 0) return std::unexpected("Ошибка записи файла: " + os_error_text(errno));
  return {};
}

}  // namespace

std::expected<Json, std::string> save_account_skin(const AccountStore& store, std::string_view uuid,
                                                   std::string_view skin_path, std::string_view model_text) {
  auto id = validate_account_uuid(uuid);
  if (!id) return std::unexpected(id.error());
  const auto picked = picked_file(skin_path);
  // Without a usable path the default value holds an empty optional, so a relative path ends in
  // "Skin file was not found"; picked is therefore set whenever that check is passed.
  auto bytes =
      picked ? read_file_limited(*picked, kMaxSkinBytes) : std::expected<std::optional<std::string>, std::string>{};
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::unexpected(std::string("Skin file was not found"));
  auto size = validate_skin_png(**bytes);
  if (!size) return std::unexpected(size.error());
  auto skins = skins_dir(store.data_dir);
  if (!skins) return std::unexpected(skins.error());
  auto model = parse_skin_model(model_text);
  if (!model) return std::unexpected(model.error());

  // Only the account's existence is checked; the keys are merged later by save_skin_keys.
  if (auto found = find_skin_account(store, *id); !found) return std::unexpected(found.error());
  const Json keys = {{"has_custom_skin", true},
                     {"skin_model", skin_model_word(*model)},
                     {"skin_filename", display_name(*picked)},
                     {"skin_updated_at", unix_seconds_now()}};

  // The new PNG replaces the file before the record changes; aside holds what was there before.
  auto aside = replace_setting_aside(*skins, id->skin_file_name(), **bytes);
  if (!aside) return std::unexpected(aside.error());
  if (auto saved = save_skin_keys(store, *id, keys); !saved) {
    auto restored = put_back(*skins, id->skin_file_name(), *aside);
    return std::unexpected(fmt::format("Failed to save skin settings: {}; file rollback failed: {}", saved.error(),
                                       restored ? "" : restored.error()));
  }
  // Only after the record is saved does the previous file go for good.
  drop_set_aside(*skins, *aside);
  return Json{{"uuid", id->text()},
              {"has_custom_skin", true},
              {"skin_model", skin_model_word(*model)},
              {"data_url", skin_data_url(**bytes)},
              {"width", size->width},
              {"height", size->height}};
}

std::expected<void, std::string> set_account_skin_model(const AccountStore& store, std::string_view uuid,
                                                        std::string_view model_text) {
  auto id = validate_account_uuid(uuid);
  if (!id) return std::unexpected(id.error());
  auto model = parse_skin_model(model_text);
  if (!model) return std::unexpected(model.error());
  // Neither the skin file nor the account's existence is checked here; only the record key is
  // written.
  return save_skin_keys(store, *id, Json{{"skin_model", skin_model_word(*model)}});
}

std::expected<void, std::string> clear_custom_skin(const AccountStore& store, std::string_view uuid) {
  auto id = validate_account_uuid(uuid);
  if (!id) return std::unexpected(id.error());
  auto skins = skins_dir(store.data_dir);
  if (!skins) return std::unexpected(skins.error());
  if (auto found = find_skin_account(store, *id); !found) return std::unexpected(found.error());

  // Only the flag changes: the model and file name stay stored, as a merge of
  // a record without them would keep them.
  auto aside = remove_setting_aside(*skins, id->skin_file_name());
  if (!aside) return std::unexpected(aside.error());
  if (auto saved = save_skin_keys(store, *id, Json{{"has_custom_skin", false}}); !saved) {
    auto restored = put_back(*skins, id->skin_file_name(), *aside);
    return std::unexpected(fmt::format("Failed to save skin removal: {}; file rollback failed: {}", saved.error(),
                                       restored ? "" : restored.error()));
  }
  drop_set_aside(*skins, *aside);
  return {};
}

std::expected<void, std::string> clear_custom_skin(std::string_view uuid) {
  auto store = launcher_account_store();
  if (!store) return std::unexpected(store.error().display());
  return clear_custom_skin(*store, uuid);
}

std::expected<std::optional<std::string>, std::string> export_account_skin(const AccountStore& store,
                                                                           std::string_view uuid,
                                                                           const ExportPathChooser& choose_path) {
  auto id = validate_account_uuid(uuid);
  if (!id) return std::unexpected(id.error());
  auto skins = skins_dir(store.data_dir);
  if (!skins) return std::unexpected(skins.error());
  auto bytes = read_file_limited(*skins, id->skin_file_name(), kMaxSkinBytes);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::unexpected(std::string("Кастомный скин для этого профиля не найден"));
  // This check runs before the chooser, so no dialog opens for a stored file that fails the PNG
  // rules.
  if (auto valid = validate_skin_png(**bytes); !valid) return std::unexpected(valid.error());

  auto chosen = choose_path(id->text() + "_skin.png");
  // An empty answer from the chooser is a cancel, not an error.
  if (!chosen) return std::nullopt;
  if (auto written = write_exported(*chosen, **bytes); !written) return std::unexpected(written.error());
  // The written path is passed through utf8_lossy before it is returned.
  return utf8_lossy(*chosen);
}

}  // namespace qv
