// The large heap blocks of the library (the decoders' window, the context
// model's heap, the filter machine's memory, the read buffers) come from here, so
// that a test can make them fail as they do when memory runs out.
#pragma once

#include <stddef.h>

namespace zoq {

// malloc and calloc, except that a request above the limit fails (null).
void* allocateBlock(size_t size);
void* allocateZeroedBlock(size_t size);
// Requests above bytes fail from now on; 0 lifts the limit (the default).
void setBlockLimit(size_t bytes);

}  // namespace zoq
