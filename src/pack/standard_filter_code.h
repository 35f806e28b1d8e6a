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

// The reader's built-in x86 filters translate operands by their position in the
// entry, and only targets below 16 MB: from 16 MB into an entry on they change
// nothing. These programs do what the built-in ones do (calls; with jumps, E9 jumps
// too) with the position taken modulo 16 MB, so a block at offset `at` in the entry
// is written with encodeX86 at `at & 0xFFFFFF`. A reader interprets them as any
// filter program; they take three steps a byte (five with jumps) and bring their
// block length in R4 and the block's offset in R6, as the reader sets them.
u32 farX86Code(bool jumps, u8* code);
constexpr u32 FarX86From = 0x1000000;

}  // namespace zoq
