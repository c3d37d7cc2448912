#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json.h"

namespace qv::invoke {

struct EventWait {
  std::string event;
  int count = 1;
};

struct Options {
  std::string connect_to;  // HOST:PORT, empty for none
  std::string ca_file;
  bool memory_credentials = false;
  std::optional<EventWait> wait;
  double timeout_seconds = 120;
  std::string script_file;  // set for --script
  std::string command;      // otherwise
  Json args = Json::object();
};

// The usage text on failure.
std::expected<Options, std::string> parse_options(int argc, char** argv);

extern const char* const kUsage;

}  // namespace qv::invoke
