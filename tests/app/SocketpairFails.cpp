// SPDX-License-Identifier: MIT
// Preloaded into kabutray by a test: socketpair() fails as it does in a process that has run
// out of file descriptors.

#include <sys/socket.h>
#include <cerrno>

int socketpair(int, int, int, int*) noexcept {
  errno = EMFILE;
  return -1;
}
