#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "version/optifine_installer_check.h"
#include "version/optifine_profile.h"

namespace qv {

// SHA-1 of net.minecraft:launchwrapper:1.12 as Mojang's library metadata publishes it.
inline constexpr std::string_view mojang_launchwrapper_sha1 = "111e7bea9c968cdb3d06ef4632bf7ff0824d0f36";

struct MojangLaunchwrapperSource {
  net::ClientConfig client;
  std::string sha1 = std::string(mojang_launchwrapper_sha1);
};

// 20 s to connect, 180 s in all, redirects only within the libraries host.
net::ClientConfig mojang_launchwrapper_client_config();

// Puts the launchwrapper library in place under the open libraries folder
// `libraries_fd` (named `libraries_dir` in texts): the installer's own when it has
// one, else Mojang's 1.12 from the libraries host, checked against its published
// SHA-1. A JAR already there is used as it is.
TextResult<LibraryRef> provide_launchwrapper(int libraries_fd, const std::filesystem::path& libraries_dir,
                                             const std::optional<NestedLaunchwrapper>& nested,
                                             const MojangLaunchwrapperSource& mojang);

}  // namespace qv
