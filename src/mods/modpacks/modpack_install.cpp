/*
 * Installs a downloaded ".mrpack" into the game directory. install_modpack hands the download to
 * install_downloaded_archive, whose callback install_pack reads the index, plans every destination
 * against the registry record of the same id, validates the would-be registry, and stages
 * overrides and fetched files into a scratch "files" folder. Under the content lock it then
 * rereads the registry, leaves out keys whose destinations changed meanwhile, journals the moves,
 * places the files, writes the registry and commits. StagedPack carries files, digests and total
 * size from staging into the record.
 */
#include "mods/modpacks/modpack_install.h"

#include <chrono>
#include <fmt/format.h>
#include <vector>

#include "mods/changes/change_journal.h"
#include "mods/changes/staged_install.h"
#include "mods/content_path.h"
#include "mods/entry_info.h"
#include "mods/install/archive_extract.h"
#include "mods/install/archive_install.h"
#include "mods/install/content_install_lock.h"
#include "mods/install/install_scratch.h"
#include "mods/items/content_loader.h"
#include "mods/modpacks/modpack_file_fetch.h"
#include "mods/modpacks/modpack_plan.h"
#include "mods/modpacks/modpack_registry.h"
#include "mods/temp_names.h"

namespace qv {
namespace {

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// A clock before the epoch gives a negative count, which is clamped to 0.
std::uint64_t seconds_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Gives the first record with that id, or null when none has it.
const ModpackRecord* find_record(const std::vector<ModpackRecord>& registry, const std::string& id) {
  for (const auto& record : registry)
    if (record.id == id) return &record;
  return nullptr;
}

// The registry with `record` in place of every record of its id.
std::vector<ModpackRecord> with_record(std::vector<ModpackRecord> registry, ModpackRecord record) {
  // Every record of the id is removed and the new one appended, so a reinstalled pack moves to the
  // end of the registry order.
  std::erase_if(registry, [&](const ModpackRecord& old) { return old.id == record.id; });
  registry.push_back(std::move(record));
  return registry;
}

// What the staging gives the record.
struct StagedPack {
  std::vector<std::string> files;
  std::map<std::string, std::string> file_hashes;
  // Overrides and fetched files; one budget bounds both.
  std::uint64_t total_size = 0;
};

// Takes `key` out of what the install places: its file stays in the staging folder.
void leave_out(StagedPack& staged, const HeldDir& files, const std::string& key) {
  // Removing the key from the file list and the digest map, and its size from the total, makes the
  // record neither own nor count it. A path that cannot be resolved or inspected leaves the total
  // as it is.
  std::erase(staged.files, key);
  staged.file_hashes.erase(key);
  auto entry = refuse_symlink_path(files, key);
  if (!entry || !entry->dir.fd) return;
  if (auto info = inspect_entry(entry->dir.fd.get(), entry->name.c_str())) staged.total_size -= info->size;
}

std::expected<void, std::string> stage_overrides(const archive::ZipArchive& archive, const ModpackPlan& plan,
                                                 const HeldDir& files, StagedPack& staged) {
  for (const auto& item : plan.overrides) {
    net::Digest digest(net::DigestKind::Sha512);
    // staged.total_size is passed in so overrides draw on the same budget as the fetched files;
    // the SHA-512 is computed while the entry is extracted.
    if (auto copied = extract_entry_to(archive, item.entry, files, item.key, staged.total_size, &digest); !copied)
      return refuse(std::move(copied.error()));
    staged.file_hashes[item.key] = digest.hex();
    staged.files.push_back(item.key);
  }
  return {};
}

std::expected<void, std::string> stage_pack_files(const ContentOperation& operation, const net::HttpClient& client,
                                                  const ModpackPlan& plan, const HeldDir& files, StagedPack& staged) {
  // Fetched files are appended after the overrides, so staged.files lists overrides first, then
  // fetches, each in plan order.
  return fetch_modpack_files(plan.fetches, files, client, staged.total_size, operation,
                             [&](const std::string& key, std::string sha512) {
                               staged.file_hashes[key] = std::move(sha512);
                               staged.files.push_back(key);
                             });
}

// The downloaded pack checked, staged, moved in and registered.
std::expected<void, std::string> install_pack(const ContentOperation& operation, const net::HttpClient& client,
                                              const GameDir& game, const SafeName& filename,
                                              const std::optional<std::string>& subfolder,
                                              const DownloadedArchive& downloaded) {
  auto index = read_modrinth_index(downloaded.archive);
  if (!index) return refuse("The archive does not contain a valid modrinth.index.json");
  const ModpackIdentity identity = modpack_identity(*index, filename, subfolder);
  auto registry = read_installed_modpacks(game);
  if (!registry) return refuse(std::move(registry.error()));
  // The record of the same id, when there is one, lets the plan treat that install's unchanged
  // files as replaceable.
  auto plan =
      plan_modpack_install(downloaded.archive, *index, downloaded.game_root, find_record(*registry, identity.id));
  if (!plan) return refuse(std::move(plan.error()));

  // files comes from the plan so validation sees every planned key; hashes, time and size stay
  // zero until staging fills them.
  ModpackRecord record{
      .id = identity.id,
      .name = identity.name,
      .version = identity.version,
      .summary = index->summary,
      .enabled = true,
      .files = plan->keys(),
      .file_hashes = {},
      .installed_at = 0,
      .total_size = 0,
      .loader = modpack_loader_name(index->dependencies),
  };
  // A record the registry would refuse fails here, before anything is fetched.
  if (auto valid = validate_installed_modpacks(with_record(*registry, record)); !valid) return valid;

  // One stamp names the staging folder and is passed again to the journal moves and to placement.
  const std::uint64_t stamp = nanosecond_stamp();
  const SafeName staging_name = scratch_staging_name(ScratchKind::Modpack, stamp);
  auto staging = make_scratch_dir(downloaded.game_root, staging_name);
  if (!staging) return refuse("Failed to create modpack staging folder: " + staging.error().text);
  downloaded.staging_guard.watch(staging_name);
  auto files = make_scratch_dir(*staging, *SafeName::parse("files"));
  if (!files) return refuse(files.error().text);

  StagedPack staged;
  if (auto extracted = stage_overrides(downloaded.archive, *plan, *files, staged); !extracted) return extracted;
  if (auto fetched = stage_pack_files(operation, client, *plan, *files, staged); !fetched) return fetched;

  emit_content_install_stage(operation, "install", "Установка файлов модпака");
  // Every staged key is synced before the content lock is taken.
  if (auto synced = sync_staged_files(*files, staged.files); !synced) return synced;

  // From here on one content change at a time: another may have placed files
  // or written the registry while this one downloaded.
  auto lock = lock_content_for_install(operation, "install", game);
  if (!lock) return refuse(std::move(lock.error()));
  auto current = read_installed_modpacks(game);
  if (!current) return refuse(std::move(current.error()));
  // Checks each writable destination again against what the plan saw, using the record as it is
  // now; each key to keep is then left out of the staged set.
  auto keep = keys_to_keep_now(*plan, lock->root(), find_record(*current, identity.id));
  if (!keep) return refuse(std::move(keep.error()));
  for (const std::string& key : *keep) leave_out(staged, *files, key);

  // These overwrite the planned values with what staging produced after leave_out, so the registry
  // records only files actually placed.
  record.files = std::move(staged.files);
  record.file_hashes = std::move(staged.file_hashes);
  record.installed_at = seconds_now();
  record.total_size = staged.total_size;
  ChangeJournal journal(*lock);
  // The moves out of "<staging>/files" are written to the journal before any file is placed.
  if (auto planned = journal.plan(
          staged_install_moves(*files, staging_name.text() + "/files", record.files, stamp, record.file_hashes));
      !planned)
    return planned;
  auto placed = install_staged_files(downloaded.game_root, *files, record.files, stamp);
  if (!placed) return refuse(std::move(placed.error()));
  // A failed registry write hands the placed files to abort_staged_install, whose text becomes the
  // error.
  if (auto written = journal.write_registry(with_record(std::move(*current), std::move(record))); !written)
    return refuse(abort_staged_install(std::move(written.error()), std::move(*placed)));
  if (auto committed = commit_staged_install(std::move(*placed)); !committed) return committed;
  if (auto ended = journal.end(); !ended) return ended;
  emit_content_install_stage(operation, "done", "Модпак установлен");
  return {};
}

}  // namespace

std::expected<void, std::string> install_modpack(const ContentOperation& operation, const net::HttpClient& client,
                                                 const net::Url& url, const GameDir& game, const SafeName& filename,
                                                 const std::optional<std::string>& subfolder) {
  // The scratch kind, the download and check messages, and the prefix for an archive that fails to
  // open.
  const ArchiveInstallLabels labels{ScratchKind::Modpack, "Скачивание модпака", "Проверка состава модпака",
                                    "Failed to open modpack archive: "};
  return install_downloaded_archive(operation, client, url, game, filename, labels,
                                    [&](const DownloadedArchive& downloaded) {
                                      return install_pack(operation, client, game, filename, subfolder, downloaded);
                                    });
}

}  // namespace qv
