/*
 * Helpers for Forge install tests: file read and write, a self-removing scratch folder, a fake
 * installer JAR, a fake java launcher, and test-internet routes with matching digests.
 * installer_jar embeds a class that javac compiles once per process from the fake installer's
 * source. plant_java writes a shell script that reports a chosen version and hands every other
 * call to the system JDK. serve_loader_libraries and serve_small_version generate bodies, register
 * them on the given internet, and write their sha1 and size into the documents that name them.
 */
#include "forge_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "net/body_parts.h"
#include "zip_builder.h"

namespace qv::test {
namespace stdfs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates any missing parent folders first. An existing file at the path is overwritten.
void write_file(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

Json fixture_document(const std::string& relative) {
  return Json::parse(read_file(std::string(QV_FIXTURES_DIR) + "/" + relative));
}

// The name joins the process id with a counter shared by the process. Parallel test processes and
// repeated scratch folders in one process therefore get distinct paths. A leftover folder with the
// same name, such as one from an earlier process that had the same id, is cleared first.
ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  path_ = stdfs::temp_directory_path() /
          ("qv-forge-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
  stdfs::remove_all(path_);
  stdfs::create_directories(path_);
}

// Errors are collected rather than thrown, so a failed removal never escapes the destructor.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  stdfs::remove_all(path_, ignored);
}

namespace {

// Compiled on first use and kept for the whole process. The scratch folder holding the class is
// static as well, so it lasts until exit. If javac fails, the initialiser throws, and the next
// call tries again. --release 8 produces a class that a Java 8 runtime can load.
const std::string& fake_installer_class() {
  static const std::string bytes = [] {
    static ScratchDir classes;
    const std::string command = "javac -nowarn --release 8 -d '" + classes.path().string() + "' '" + QV_FORGE_JAVA_DIR +
                                "/fake/Installer.java' 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("javac failed: " + command);
    return read_file(classes.path() / "fake" / "Installer.class");
  }();
  return bytes;
}

// Resolved once. canonical follows links to the real binary and throws if /usr/bin/java is absent.
std::string system_java() {
  static const std::string path = stdfs::canonical("/usr/bin/java").string();
  return path;
}

}  // namespace

// The manifest names fake.Installer as the main class, and behaviour.txt holds the lines it
// follows. The caller's documents come after the four fixed entries.
std::string installer_jar(const std::string& behaviour,
                          const std::vector<std::pair<std::string, std::string>>& documents) {
  std::vector<testing::RawZipEntry> entries = {
      testing::zip_entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: fake.Installer\r\n\r\n"),
      testing::zip_entry("fake/Installer.class", fake_installer_class()),
      testing::zip_entry("behaviour.txt", behaviour),
      testing::zip_entry("padding.bin", std::string(8192, 'p')),
  };
  for (const auto& [name, text] : documents) entries.push_back(testing::zip_entry(name, text));
  return testing::build_zip(entries);
}

void plant_java(const stdfs::path& game_dir, std::uint32_t major) {
  // Java 8 reports its version in the old form. Any other major reads as MAJOR.0.1, so 17 gives
  // 17.0.1.
  const std::string version = major == 8 ? "1.8.0_392" : std::to_string(major) + ".0.1";
  const stdfs::path java = game_dir / ".quorvane" / "java" / ("java-" + std::to_string(major)) / "bin" / "java";
  // The version line goes to stderr, where java -version prints it. Any other argument list is
  // passed unchanged to the system java by exec.
  write_file(java,
             "#!/bin/sh\n"
             "if [ \"$1\" = -version ]; then echo 'openjdk version \"" +
                 version +
                 "\"' >&2; exit 0; fi\n"
                 "exec '" +
                 system_java() + "' \"$@\"\n");
  // Replaces the mode with read, write and execute for the owner only, which makes the script
  // runnable.
  stdfs::permissions(java, stdfs::perms::owner_all);
}

// Libraries without downloads, or with an empty artifact url, are skipped and left out of the
// returned list. Every other library gets a body generated from its path, and its sha1 and size in
// the document are overwritten to match what is served.
std::vector<std::string> serve_loader_libraries(TestInternet& internet, Json& document) {
  std::vector<std::string> files;
  for (Json& library : document["libraries"]) {
    if (!library.contains("downloads")) continue;
    Json& artifact = library["downloads"]["artifact"];
    if (artifact["url"].get<std::string>().empty()) continue;
    const std::string body = "generated body of " + artifact["path"].get<std::string>();
    artifact["sha1"] = net::digest_hex(net::DigestKind::Sha1, body);
    artifact["size"] = body.size();
    internet.route(artifact["url"].get<std::string>(), Route::text(body));
    files.push_back("libraries/" + artifact["path"].get<std::string>());
  }
  return files;
}

// Builds in order: the asset object, the index naming it, the client jar, one library, and then
// the metadata pinning each of them by sha1 and size. The metadata URL holds the sha1 of its own
// text, so any change above gives a new URL.
std::string serve_small_version(TestInternet& internet, const std::string& id, std::uint32_t java_major) {
  const std::string object = "generated asset of " + id;
  const std::string object_hash = net::digest_hex(net::DigestKind::Sha1, object);
  // Asset objects are addressed by the first two hex characters of their hash, then the full hash.
  internet.route("https://resources.download.minecraft.net/" + object_hash.substr(0, 2) + "/" + object_hash,
                 Route::text(object));
  const Json index = {{"objects", {{"icons/icon.png", {{"hash", object_hash}, {"size", object.size()}}}}}};
  const std::string index_text = index.dump();
  const std::string index_url = "https://piston-meta.mojang.com/v1/packages/small/" + id + "-index.json";
  internet.route(index_url, Route::text(index_text));

  const std::string client = "generated client of " + id;
  const std::string client_url = "https://piston-data.mojang.com/v1/objects/small/" + id + "-client.jar";
  internet.route(client_url, Route::text(client));
  const std::string library = "generated library of " + id;
  const std::string library_path = "com/example/lib/1.0/lib-1.0.jar";
  internet.route("https://libraries.minecraft.net/" + library_path, Route::text(library));

  const Json metadata = {
      {"id", id},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"javaVersion", {{"component", "java-runtime"}, {"majorVersion", java_major}}},
      {"assetIndex",
       {{"id", id},
        {"url", index_url},
        {"sha1", net::digest_hex(net::DigestKind::Sha1, index_text)},
        {"size", index_text.size()}}},
      {"downloads",
       {{"client",
         {{"url", client_url}, {"sha1", net::digest_hex(net::DigestKind::Sha1, client)}, {"size", client.size()}}}}},
      {"libraries",
       {{{"name", "com.example:lib:1.0"},
         {"downloads",
          {{"artifact",
            {{"path", library_path},
             {"url", "https://libraries.minecraft.net/" + library_path},
             {"sha1", net::digest_hex(net::DigestKind::Sha1, library)},
             {"size", library.size()}}}}}}}},
      {"arguments", {{"game", Json::array({"--username", "${auth_player_name}"})}, {"jvm", Json::array()}}},
  };
  const std::string text = metadata.dump();
  const std::string url =
      "https://piston-meta.mojang.com/v1/packages/" + net::digest_hex(net::DigestKind::Sha1, text) + "/" + id + ".json";
  internet.route(url, Route::text(text));
  return url;
}

}  // namespace qv::test
