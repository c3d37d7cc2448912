#pragma once

#include <filesystem>
#include <string>

#include "fake_installer.h"
#include "test_internet.h"

namespace qv::test {

// The fake patcher compiled with javac for Java 8 (class-file major 52), once per process.
const std::string& fake_patcher_class();

// An installer whose patcher is the fake one, for the game version.
std::string patcher_installer(const std::string& minecraft_version, bool with_nested_launchwrapper);

// The OptiFine site on the test internet: the downloads page of the fixtures, a link
// page for `installer_name` and the installer download answered by `installer`.
void serve_optifine_site(TestInternet& internet, const std::string& installer_name, Route installer);

// versions/V with a client JAR and the profile copied from the real version metadata.
void install_vanilla(const std::filesystem::path& game_dir, const std::string& version);

}  // namespace qv::test
