#pragma once

#include <string>

namespace qv::test {

// A CA and a server certificate signed by it, made once per test process in a temporary
// folder. The server certificate names every real host the launcher talks to.
struct TestCertificates {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};

const TestCertificates& test_certificates();

}  // namespace qv::test
