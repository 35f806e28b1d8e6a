/*
 * Hands out heap blocks through malloc or calloc, but refuses any request larger than a limit that
 * a test can set.
 */
#include "fs/heap_blocks.h"

#include <stdlib.h>

namespace zoq {

namespace {
size_t blockLimit = 0;

// A limit of zero refuses nothing.
bool refused(size_t size) {
  return blockLimit != 0 && size > blockLimit;
}
}  // namespace

void* allocateBlock(size_t size) {
  return refused(size) ? nullptr : malloc(size);
}

void* allocateZeroedBlock(size_t size) {
  return refused(size) ? nullptr : calloc(size, 1);
}

void setBlockLimit(size_t bytes) {
  blockLimit = bytes;
}

}  // namespace zoq
