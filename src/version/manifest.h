#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"

namespace qv {

struct LatestVersions {
  std::string release;
  std::string snapshot;
};

struct VersionEntry {
  std::string id;
  std::string type;
  std::string url;
  std::string time;
  std::string releaseTime;
  std::string sha1;
};

struct VersionManifestData {
  LatestVersions latest;
  std::vector<VersionEntry> versions;
};

// Reads the manifest document strictly: every field required, record fields
// given twice refused, other keys skipped, a record also accepted as an array
// of its field values. Failures are Json errors with the reader's message.
Result<VersionManifestData> read_version_manifest(std::string_view text);

// The same reading over an already parsed value; repeated keys are no longer
// visible there, so only the text form can refuse them.
Result<VersionManifestData> read_version_manifest(const Json& document);

// The answer the page receives: exactly the record's keys, in document order.
Json version_manifest_to_json(const VersionManifestData& manifest);

}  // namespace qv
