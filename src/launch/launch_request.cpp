/*
 * Checks a launch request before any file is touched, and derives the memory ceiling it is checked
 * against. launch_memory_bound_mb turns the machine's total memory into the bound that
 * check_launch_request takes as its second argument. launch_account_uuid pulls the account key out
 * of the page's JSON. Every failure here is a Launch error except the two UUID failures, which are
 * Auth errors.
 */
#include "launch/launch_request.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "core/json_access.h"
#include "core/uuid_text.h"
#include "launch/server_address.h"
#include "version/validate.h"

namespace qv {
namespace {

constexpr std::uint64_t kReservedRamMb = 512;
constexpr std::uint64_t kMostRamMb = 262144;
constexpr std::uint32_t kUnknownMemoryBoundMb = 7680;
constexpr std::size_t kMaxExtraJvmArgsBytes = 16384;
constexpr std::size_t kMaxServerBytes = 512;
constexpr std::array<std::string_view, 5> kLoaders = {"vanilla", "fabric", "forge", "neoforge", "optifine"};

}  // namespace

std::uint32_t launch_memory_bound_mb(std::optional<std::uint64_t> total_bytes) {
  if (!total_bytes) return kUnknownMemoryBoundMb;
  // Integer division gives whole MiB, then 512 is kept back: 16 GiB gives 16384 - 512 = 15872,
  // while 300 MiB gives 0, which the clamp raises to 512.
  const std::uint64_t total_mb = *total_bytes / (1024 * 1024);
  const std::uint64_t usable = total_mb > kReservedRamMb ? total_mb - kReservedRamMb : 0;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(usable, kLeastLaunchRamMb, kMostRamMb));
}

Result<void> check_launch_request(const LaunchOptions& options, std::uint32_t memory_bound_mb) {
  if (auto valid = validate_version_id(options.version_id); !valid) return fail(AppError::launch(valid.error()));
  if (options.loader && std::ranges::find(kLoaders, *options.loader) == kLoaders.end()) {
    return fail(AppError::launch("Unsupported mod loader"));
  }
  // The 512 in the message is the same value as kLeastLaunchRamMb.
  if (options.ram_mb < kLeastLaunchRamMb || options.ram_mb > memory_bound_mb) {
    return fail(
        AppError::launch(fmt::format("Requested memory must be between 512 MB and {} MB", memory_bound_mb)));
  }
  if (options.extra_jvm_args.size() > kMaxExtraJvmArgsBytes) {
    return fail(AppError::launch("Additional JVM arguments are too long"));
  }
  // The length limit is tested first, so an over-long address is never parsed.
  if (options.server && (options.server->size() > kMaxServerBytes || !parse_server_address(*options.server))) {
    return fail(AppError::launch("Server address is invalid"));
  }
  return {};
}

Result<std::string> launch_account_uuid(const Json& account) {
  const Json* uuid = json_at(account, {"uuid"});
  if (uuid == nullptr || !uuid->is_string()) return fail(AppError::auth("Account UUID is missing"));
  const std::string& text = uuid->get_ref<const std::string&>();
  if (!is_uuid_text(text)) return fail(AppError::auth("Account UUID is invalid"));
  return text;
}

}  // namespace qv
