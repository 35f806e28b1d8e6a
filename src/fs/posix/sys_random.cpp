// The random source of the POSIX backend: the kernel's getrandom, which blocks
// only until the pool is first seeded. Short reads and interruptions are retried;
// without the call (old kernels) /dev/urandom serves.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "fs/platform.h"

namespace zoq {
namespace {

bool readUrandom(u8* p, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (size > 0) {
    ssize_t got = read(fd, p, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    p += got;
    size -= size_t(got);
  }
  close(fd);
  return size == 0;
}

}  // namespace

namespace sys {

bool genRandom(void* buffer, u32 size) {
  u8* p = static_cast<u8*>(buffer);
  size_t left = size;
  while (left > 0) {
    ssize_t got = getrandom(p, left, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == ENOSYS && readUrandom(p, left);
    }
    p += got;
    left -= size_t(got);
  }
  return true;
}

}  // namespace sys
}  // namespace zoq
