/*
 * Reads test fixture files from the build's fixture folder, as raw bytes or parsed as JSON.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "core/json.h"

namespace qv::test {

inline std::string read_fixture(const std::string& relative) {
  std::ifstream in(std::string(QV_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parses with Json::parse, not with the strict reader.
inline Json fixture_json(const std::string& relative) { return Json::parse(read_fixture(relative)); }

}  // namespace qv::test
