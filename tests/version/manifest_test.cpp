/*
 * Tests read_version_manifest, which parses the game's version manifest into typed records, and
 * version_manifest_to_json, which turns them back into JSON. One test reads a real manifest
 * fixture and checks that each answered entry has exactly the six record keys, in order. The
 * others feed handwritten texts, to pin the exact error messages for malformed shapes and the
 * lenient forms that still parse.
 */
#include <gtest/gtest.h>

#include "temp_tree.h"
#include "version/manifest.h"

namespace qv {
namespace {

TEST(VersionManifest, ReadsTheRealManifestAndAnswersOnlyTheRecordKeys) {
  const std::string text = testing::read_fixture("mojang/version_manifest_v2.json");
  auto manifest = read_version_manifest(std::string_view(text));
  ASSERT_TRUE(manifest) << manifest.error().display();
  const Json document = Json::parse(text);
  // These expected values come from the fixture and must change with it.
  EXPECT_EQ(manifest->latest.release, "26.2");
  EXPECT_EQ(manifest->latest.snapshot, "26.3-snapshot-9");
  ASSERT_EQ(manifest->versions.size(), document["versions"].size());

  const Json answer = version_manifest_to_json(*manifest);
  ASSERT_EQ(answer["versions"].size(), document["versions"].size());
  // Each answered entry must have exactly these keys in this order, so any other keys in the
  // fixture are dropped. id and sha1 are compared by position, so record order must be kept.
  for (std::size_t i = 0; i < answer["versions"].size(); ++i) {
    const Json& entry = answer["versions"][i];
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    ASSERT_EQ(keys, (std::vector<std::string>{"id", "type", "url", "time", "releaseTime", "sha1"}));
    EXPECT_EQ(entry["id"], document["versions"][i]["id"]);
    EXPECT_EQ(entry["sha1"], document["versions"][i]["sha1"]);
  }
  // latest is compared as a whole, so the fixture's latest object may hold only release and
  // snapshot.
  EXPECT_EQ(answer["latest"], document["latest"]);
}

// One complete record with all six string fields, for building valid version lists.
constexpr std::string_view kEntry =
    R"({"id":"1.20.1","type":"release","url":"u","time":"t","releaseTime":"r","sha1":"s"})";

// Splices raw JSON text for latest and versions into a manifest object, so each case can break
// exactly one part.
std::string manifest_with(std::string_view latest, std::string_view versions) {
  return "{\"latest\":" + std::string(latest) + ",\"versions\":" + std::string(versions) + "}";
}

TEST(VersionManifest, RefusesDocumentsOfTheWrongShapeWithTheReadersTexts) {
  const std::string good_latest = R"({"release":"a","snapshot":"b"})";
  const std::string entries = "[" + std::string(kEntry) + "]";
  struct Case {
    std::string text;
    std::string error;
  };
  // Each case breaks one rule: a missing or duplicate record field, a wrong value type, an array
  // of the wrong length standing in for a record, or truncated input. The texts are compared
  // exactly, so any wording change in the reader breaks them.
  const Case cases[] = {
      {R"({"versions":[]})", "JSON error: missing field `latest`"},
      {manifest_with(R"({"release":"a"})", "[]"), "JSON error: missing field `snapshot`"},
      {manifest_with(good_latest, R"([{"id":"1","type":"release","url":"u","time":"t","releaseTime":"r"}])"),
       "JSON error: missing field `sha1`"},
      {manifest_with(good_latest,
                     R"([{"id":"1","id":"2","type":"release","url":"u","time":"t","releaseTime":"r","sha1":"s"}])"),
       "JSON error: duplicate field `id`"},
      {R"({"latest":{"release":"a","snapshot":"b"},"latest":{"release":"a","snapshot":"b"},"versions":[]})",
       "JSON error: duplicate field `latest`"},
      {manifest_with(R"({"release":"a","release":"c","snapshot":"b"})", "[]"), "JSON error: duplicate field `release`"},
      {manifest_with(good_latest,
                     R"([{"id":"1","type":"release","url":"u","time":"t","releaseTime":5,"sha1":"s"}])"),
       "JSON error: invalid type: integer `5`, expected a string"},
      {"42", "JSON error: invalid type: integer `42`, expected struct VersionManifestData"},
      {manifest_with(R"("a")", "[]"), "JSON error: invalid type: string \"a\", expected struct LatestVersions"},
      {manifest_with(good_latest, "[null]"), "JSON error: invalid type: null, expected struct VersionEntry"},
      {manifest_with(good_latest, "{}"), "JSON error: invalid type: map, expected a sequence"},
      {manifest_with(R"(["a"])", "[]"), "JSON error: invalid length 1, expected struct LatestVersions with 2 elements"},
      {manifest_with(R"(["a","b","c"])", "[]"), "JSON error: invalid length 3, expected fewer elements in array"},
      {manifest_with(good_latest, R"([["1","release","u","t","r"]])"),
       "JSON error: invalid length 5, expected struct VersionEntry with 6 elements"},
      {"[]", "JSON error: invalid length 0, expected struct VersionManifestData with 2 elements"},
      {"{", "JSON error: EOF while parsing an object at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto manifest = read_version_manifest(std::string_view(c.text));
    ASSERT_FALSE(manifest) << c.text;
    EXPECT_EQ(manifest.error().display(), c.error) << c.text;
  }
}

TEST(VersionManifest, AcceptsRecordsAsArraysUnknownKeysAndLooseContents) {
  // Records may also be arrays of their fields in declaration order, here with empty strings, and
  // so may the whole manifest, as [latest, versions].
  const std::string cases[] = {
      manifest_with(R"(["a","b"])", R"([["1","","","","",""]])"),
      R"([["a","b"],[]])",
      // Unknown keys may repeat and hold anything; a repeated key outside the records is no field.
      manifest_with(R"({"release":"a","snapshot":"b","x":[1,{"release":1,"release":2}],"x":null})",
                    "[" + std::string(kEntry) + "]"),
      R"({"extra":{"id":1,"id":2},"latest":{"release":"a","snapshot":"b"},"versions":[]})",
  };
  for (const std::string& text : cases) {
    auto manifest = read_version_manifest(std::string_view(text));
    EXPECT_TRUE(manifest) << text << ": " << manifest.error().display();
  }
  // The array form is read again to check that fields land by position: the second latest element
  // becomes snapshot, and the second entry element becomes type.
  auto arrays = read_version_manifest(std::string_view(cases[0]));
  ASSERT_TRUE(arrays);
  EXPECT_EQ(arrays->latest.snapshot, "b");
  ASSERT_EQ(arrays->versions.size(), 1u);
  EXPECT_EQ(arrays->versions[0].id, "1");
  EXPECT_EQ(arrays->versions[0].type, "");
}

}  // namespace
}  // namespace qv
