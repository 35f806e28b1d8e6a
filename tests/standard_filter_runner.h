// Runs a standard filter over a block in a filter machine's memory as a filter
// block run does (block at 0, length and output fields in the global area) and
// returns the output range the global area names afterwards.
#pragma once

#include <string.h>

#include <vector>

#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace zoq {
namespace filtertest {

inline std::vector<u8> runStandard(FilterVM& vm, StandardFilter type, const std::vector<u8>& block,
                                   u32 r0 = 0, u32 r1 = 0, u32 offset = 0) {
  vm.allocate();
  const u32 n = u32(block.size());
  if (n > 0) memcpy(vm.memory, block.data(), n < FilterVM::MemorySize ? n : FilterVM::MemorySize);
  u32 regs[8] = {r0, r1, 0, FilterVM::GlobalAddress, n, 0, offset, FilterVM::MemorySize};
  vm.writeWord(FilterVM::GlobalAddress + FilterVM::GlobalBlockLength, n);
  vm.writeWord(FilterVM::GlobalAddress + FilterVM::GlobalOutputPos, 0);
  runStandardFilter(type, vm.memory, regs);
  u32 pos = vm.readWord(FilterVM::GlobalAddress + FilterVM::GlobalOutputPos) & FilterVM::MemoryMask;
  u32 size = vm.readWord(FilterVM::GlobalAddress + FilterVM::GlobalBlockLength) & FilterVM::MemoryMask;
  if (pos + size >= FilterVM::MemorySize) pos = size = 0;
  return std::vector<u8>(vm.memory + pos, vm.memory + pos + size);
}

}  // namespace filtertest
}  // namespace zoq
