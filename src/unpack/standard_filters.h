// The seven standard filters, run natively over the filter machine's memory. Each
// reads its parameters from the registers of the run (R4 the block length, R6 the
// block's position in the entry's output, R0/R1 filter parameters) and leaves its
// output where the global area says; all of them stay inside the memory for any
// register values.
#pragma once

#include "fs/base.h"
#include "unpack/standard_filter_ids.h"

namespace zoq {

// memory: FilterVM::MemorySize + FilterVM::GuardSize bytes; registers R0..R7.
void runStandardFilter(StandardFilter type, u8* memory, const u32* registers);

}  // namespace zoq
