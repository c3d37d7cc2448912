#pragma once

#include <string>

namespace qv::net {

// Where tests (and qv-invoke's --connect-to / --ca-file) point the HTTP clients: the
// URL, Host header, TLS name and every allow-list keep the real host, only the address
// connected to and the trusted CA change. Set in code only, once, before any request;
// clients built afterwards apply it. Never read from the environment.
struct TestSeam {
  // A PEM CA file trusted in addition to the system's CAs; empty: none.
  std::string ca_file;
  // "HOST:PORT" that every connection goes to instead; empty: none.
  std::string connect_to;
};

void set_test_seam(TestSeam seam);
TestSeam current_test_seam();

}  // namespace qv::net
