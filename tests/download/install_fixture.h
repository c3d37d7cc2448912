/*
 * Serves a complete version install on the test internet: the version metadata, its client and
 * logging files, each library artifact and native, each asset object, the asset index, and a
 * loader profile with its libraries. Every body is generated from its file's name, and the
 * metadata entries are rewritten with that body's SHA-1 and size, so an installer reading the
 * served metadata finds matching digests. Order matters: the asset index is dumped after its
 * objects are rewritten, and the metadata is dumped last, after every entry and the index digest
 * are set, because its URL carries its own SHA-1.
 */
#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "fixture_files.h"
#include "fs/library_path.h"
#include "net/body_parts.h"
#include "test_internet.h"

namespace qv::test {

// The real 1.20.1 metadata, asset index and Fabric profile served by the test
// internet, every file a generated body whose SHA-1 and size replace the real ones.
struct ServedVersion {
  std::string metadata_url;
  Json metadata;     // as served
  Json asset_index;  // as served
  // Game-directory-relative paths of every file the install should leave (any platform).
  std::vector<std::string> files;
  std::vector<std::string> fabric_files;
};

inline std::string generated_body(const std::string& what) { return "generated body of " + what; }

// Serves `body` at `url` and rewrites the download entry to match it.
inline void serve_entry(TestInternet& internet, Json& entry, const std::string& body) {
  // Both fields are rewritten before routing, so whatever digest and size the fixture held are
  // replaced.
  entry["sha1"] = net::digest_hex(net::DigestKind::Sha1, body);
  entry["size"] = body.size();
  internet.route(entry["url"].get<std::string>(), Route::text(body));
}

inline ServedVersion serve_version_1_20_1(TestInternet& internet) {
  ServedVersion served;
  served.metadata = fixture_json("mojang/versions/1.20.1.json");
  Json& metadata = served.metadata;

  serve_entry(internet, metadata["downloads"]["client"], generated_body("client"));
  served.files.push_back("versions/1.20.1/1.20.1.jar");
  serve_entry(internet, metadata["logging"]["client"]["file"], generated_body("logging"));
  served.files.push_back("assets/log_configs/client-1.12.xml");
  // A library may have an artifact, native classifiers, both or neither; each download present is
  // served.
  for (Json& library : metadata["libraries"]) {
    Json& downloads = library["downloads"];
    if (downloads.contains("artifact")) {
      serve_entry(internet, downloads["artifact"], generated_body(downloads["artifact"]["path"]));
    }
    if (downloads.contains("classifiers")) {
      for (auto& [key, native] : downloads["classifiers"].items()) {
        serve_entry(internet, native, generated_body(native["path"]));
      }
    }
  }

  served.asset_index = fixture_json("mojang/assets/5.json");
  for (auto& [name, object] : served.asset_index["objects"].items()) {
    const std::string body = generated_body(name);
    const std::string hash = net::digest_hex(net::DigestKind::Sha1, body);
    object["hash"] = hash;
    object["size"] = body.size();
    // Objects live under the first two hex characters of their hash, e.g. a hash starting ab goes
    // to ab/ followed by the full hash.
    const std::string relative = hash.substr(0, 2) + "/" + hash;
    internet.route("https://resources.download.minecraft.net/" + relative, Route::text(body));
    served.files.push_back("assets/objects/" + relative);
  }
  // The same dumped text is both hashed and served, so the index digest in the metadata matches
  // what is downloaded.
  const std::string index_text = served.asset_index.dump();
  metadata["assetIndex"]["sha1"] = net::digest_hex(net::DigestKind::Sha1, index_text);
  metadata["assetIndex"]["size"] = index_text.size();
  internet.route(metadata["assetIndex"]["url"], Route::text(index_text));
  served.files.push_back("assets/indexes/5.json");

  const Json fabric = fixture_json("fabric/fabric-loader-0.14.21-1.20.1.profile.json");
  for (const Json& library : fabric["libraries"]) {
    // The library path is derived from its name and appended to the profile's url to form the
    // served address.
    const std::string path = *maven_library_path(library["name"].get<std::string>());
    internet.route(library["url"].get<std::string>() + path, Route::text(generated_body(path)));
    served.fabric_files.push_back("libraries/" + path);
  }
  // The profile is served as it stands, with no digest rewritten.
  internet.route("https://meta.fabricmc.net/v2/versions/loader/1.20.1/0.14.21/profile/json", Route::text(fabric.dump()));

  // The metadata URL embeds the SHA-1 of the final dump, so this must follow every edit to
  // metadata.
  served.metadata_url = "https://piston-meta.mojang.com/v1/packages/" +
                        net::digest_hex(net::DigestKind::Sha1, metadata.dump()) + "/1.20.1.json";
  internet.route(served.metadata_url, Route::text(metadata.dump()));
  return served;
}

}  // namespace qv::test
