#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "java/discovery.h"
#include "net/http_client.h"
#include "platform/platform.h"

namespace qv {

// What a portable runtime install needs to know about the system and the service.
struct PortableJavaSetup {
  JavaSearch search;         // the installed-Java fallback, the executable name, probe time-out
  std::string platform_key;  // the runtime index's key for this system
  // Linux manifests carry links, made as symbolic links confined to the runtime folder;
  // where they are not supported a link entry fails the install.
  bool links_as_symlinks = false;
  std::string index_url;
  net::ClientConfig client;

  static PortableJavaSetup for_platform(const Platform& platform);
};

// Sends `java-runtime-progress` {downloaded, total, percent, file}.
void emit_java_runtime_progress(EventSink& events, std::uint64_t downloaded, std::uint64_t total,
                                const std::string& file);

// A Java executable of exactly `major`: the game directory's portable runtime,
// an installed Java, or a runtime downloaded from Mojang into the game directory.
Result<std::string> ensure_portable_java(EventSink& events, const std::filesystem::path& game_dir,
                                         std::uint32_t major, const PortableJavaSetup& setup);

// Downloads, checks, test-runs and puts in place the runtime of `major`.
Result<std::string> install_mojang_java_runtime(EventSink& events, const std::filesystem::path& game_dir,
                                                std::uint32_t major, const PortableJavaSetup& setup);

}  // namespace qv
