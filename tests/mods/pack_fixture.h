#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "net/body_parts.h"
#include "test_internet.h"
#include "zip_builder.h"

namespace qv::testing {

// The real test pack of the fixtures: its index with every file's digests
// replaced by those of the generated body of its size, which the test internet
// serves; and its override files as they are.
struct RealPack {
  Json index;
  // Archive entry name ("overrides/...") and content, in a fixed order.
  std::vector<std::pair<std::string, std::string>> overrides;
};

inline std::string read_fixture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The body the test internet generates for a file of `size` bytes.
inline std::string pack_file_body(std::uint64_t size) {
  return test::generated_bytes(0, static_cast<std::size_t>(size));
}

inline Json digests_of(const std::string& body) {
  return Json{{"sha1", net::digest_hex(net::DigestKind::Sha1, body)},
              {"sha512", net::digest_hex(net::DigestKind::Sha512, body)}};
}

inline RealPack real_pack() {
  const std::filesystem::path root = std::filesystem::path(QV_FIXTURES_DIR) / "modrinth" / "128mbpack";
  RealPack pack{*parse_json_strict(read_fixture(root / "modrinth.index.json")), {}};
  for (Json& file : pack.index["files"]) file["hashes"] = digests_of(pack_file_body(file["fileSize"]));
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "overrides"))
    if (entry.is_regular_file()) found.push_back(entry.path());
  std::ranges::sort(found);
  for (const auto& path : found)
    pack.overrides.emplace_back(path.lexically_relative(root).generic_string(), read_fixture(path));
  return pack;
}

// A ".mrpack" holding `index` and the given entries.
inline std::string build_mrpack(const Json& index, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<RawZipEntry> raw{zip_entry("modrinth.index.json", index.dump())};
  for (const auto& [name, content] : entries) raw.push_back(zip_entry(name, content));
  return build_zip(raw);
}

// The route key of a download URL: the server sees its path decoded.
inline std::string route_of(std::string url) {
  for (std::size_t at = url.find("%2B"); at != std::string::npos; at = url.find("%2B")) url.replace(at, 3, 1, '+');
  return url;
}

// Serves every file of `index` at its first URL with its generated body.
inline void serve_pack_files(test::TestInternet& internet, const Json& index) {
  for (const Json& file : index["files"])
    internet.route(route_of(file["downloads"][0]), test::Route{.generated_size = file["fileSize"].get<std::uint64_t>()});
}

// One file of a pack index, fetched from `downloads`; its body is the
// generated one of `size` bytes.
inline Json pack_file(const std::string& path, std::vector<std::string> downloads, std::uint64_t size) {
  Json hashes = digests_of(pack_file_body(size));
  return Json{{"path", path}, {"downloads", std::move(downloads)}, {"hashes", hashes}, {"fileSize", size}};
}

inline Json pack_index(Json files, std::string version = "1.0") {
  return Json{{"formatVersion", 1}, {"game", "minecraft"},       {"versionId", std::move(version)},
              {"name", "Pack"},     {"files", std::move(files)}, {"dependencies", {{"fabric-loader", "0.15"}}}};
}

// One edition of a generated pack whose versionId is `id`: `overrides` files
// below "config/{id}" and two fetched mods, every file's content telling the
// edition, all served by `internet` with the archive at `url`.
struct PackEdition {
  std::string url;
  Json index;
  std::vector<std::pair<std::string, std::string>> entries;
};

inline PackEdition serve_pack_edition(test::TestInternet& internet, const std::string& id, int edition, int overrides) {
  const std::string base = "https://cdn.modrinth.com/data/" + id + "/" + std::to_string(edition) + "/";
  Json files = Json::array();
  for (int i = 0; i < 2; ++i) {
    const std::string url = base + "m" + std::to_string(i) + ".jar";
    const std::uint64_t size = 1000 * static_cast<std::uint64_t>(i + 1) + static_cast<std::uint64_t>(edition);
    internet.route(url, test::Route{.generated_size = size});
    files.push_back(pack_file("mods/" + id + "-" + std::to_string(i) + ".jar", {url}, size));
  }
  PackEdition pack{base + "pack.mrpack", pack_index(std::move(files), id), {}};
  for (int i = 0; i < overrides; ++i)
    pack.entries.emplace_back("overrides/config/" + id + "/f" + std::to_string(i) + ".txt",
                              id + " edition " + std::to_string(edition) + " file " + std::to_string(i));
  internet.route(pack.url, test::Route::text(build_mrpack(pack.index, pack.entries)));
  return pack;
}

}  // namespace qv::testing
