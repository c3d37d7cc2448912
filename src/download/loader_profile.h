#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json.h"
#include "core/event_sink.h"
#include "download/download_job.h"
#include "download/version_jobs.h"

namespace qv {

enum class LoaderKind { Fabric, Forge, NeoForge };

// How a loader document lists a library.
enum class LibraryForm { Artifact, Maven };

// The job of one loader library entry below `libraries_dir`: none when the entry
// fits neither form or is unusable; an error only for a refused maven coordinate.
Result<std::optional<DownloadJob>> loader_library_job(const Json& entry, LibraryForm form,
                                                      const RelativePath& libraries_dir, LoaderKind loader);

// Folds a loader document into the profile: its libraries appended, its main
// class, (Forge) its minecraftArguments, its game and JVM arguments appended to
// arrays the profile already has, and the Forge or NeoForge marker key last.
void merge_loader_profile(Json& profile, const Json& loader_document, LoaderKind loader,
                          std::string_view loader_version);

inline constexpr std::string_view fabric_meta_host = "meta.fabricmc.net";

// The Fabric step of an install: fetches the loader's profile for the game
// version, appends its library jobs and merges it into `profile`.
Result<void> prepare_fabric_profile(std::string_view game_version, std::string_view loader_version,
                                    Json& profile, std::vector<DownloadJob>& jobs,
                                    EventSink& events);

}  // namespace qv
