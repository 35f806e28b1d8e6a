// Overwriting secrets (passwords, derived keys, hash states) with zeros in a way
// the optimiser must keep, even when the buffer is never read again.
#pragma once

#include "fs/base.h"

namespace zoq {

void secureWipe(void* data, size_t size);

}  // namespace zoq
