// Byte code the writer sends for a standard filter: code of the recognised length
// whose check byte is right and whose CRC-32 is the recognised one, so that any
// reader runs its built-in filter for it.
#pragma once

#include "fs/base.h"
#include "unpack/standard_filter_ids.h"

namespace zoq {

// The longest standard filter code.
constexpr u32 MaxStandardFilterCode = 216;

// Writes the code for type into code (MaxStandardFilterCode bytes at least) and
// returns its length; 0 for None.
u32 makeStandardFilterCode(StandardFilter type, u8* code);

}  // namespace zoq
