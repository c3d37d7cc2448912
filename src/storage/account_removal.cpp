/*
 * Runs the optional skin clean-up hook, whose failure text is returned unchanged and stops
 * removal, then removes the record and turns its error into display text.
 */
#include "storage/account_removal.h"

#include <atomic>

#include "storage/account_service.h"

namespace qv {
namespace {

std::atomic<SkinCleanup> skin_cleanup{nullptr};

}  // namespace

void set_skin_cleanup(SkinCleanup cleanup) { skin_cleanup.store(cleanup); }

std::expected<void, std::string> remove_account(std::string_view uuid) {
  if (SkinCleanup cleanup = skin_cleanup.load()) {
    if (auto cleared = cleanup(uuid); !cleared) return cleared;
  }
  if (auto removed = remove_account_record(uuid); !removed) return std::unexpected(removed.error().display());
  return {};
}

}  // namespace qv
