/*
 * Holds the process-wide TestSeam behind a mutex, and readers get a copy taken under the lock.
 */
#include "net/test_seam.h"

#include <mutex>

namespace qv::net {
namespace {

std::mutex seam_mutex;
TestSeam seam_value;

}  // namespace

void set_test_seam(TestSeam seam) {
  std::lock_guard lock(seam_mutex);
  seam_value = std::move(seam);
}

TestSeam current_test_seam() {
  std::lock_guard lock(seam_mutex);
  return seam_value;
}

}  // namespace qv::net
