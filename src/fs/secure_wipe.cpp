// The empty assembly statement takes the buffer's address and clobbers memory,
// so the compiler has to assume the zeros are read and cannot drop the memset
// as a dead store.
#include "fs/secure_wipe.h"

#include <string.h>

namespace zoq {

void secureWipe(void* data, size_t size) {
  if (!data || size == 0) return;
  memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace zoq
