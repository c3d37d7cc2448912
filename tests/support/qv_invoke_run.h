#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qv::test {

class TestInternet;

// What one qv-invoke run printed: its exit status and every stdout line as JSON.
struct InvokeRun {
  int status = -1;
  std::vector<Json> lines;

  // The payloads of every event of that name, in order.
  std::vector<Json> events(std::string_view name) const;
  // Every answer line, in order.
  std::vector<Json> answers() const;
};

std::string shell_quote(const std::string& text);

// Runs `env_prefix program args...`, each argument quoted; stderr is dropped.
InvokeRun run_qv_invoke(const std::string& program, const std::vector<std::string>& args,
                        const std::string& env_prefix = "");

// The options that send qv-invoke's HTTPS to this test server under the real host names.
std::vector<std::string> test_internet_options(const TestInternet& internet);

}  // namespace qv::test
