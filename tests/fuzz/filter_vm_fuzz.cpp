// The filter machine alone: a program is parsed from the input and run over a
// block of the input, as a filter record would run it. Input:
//   [code length: 2 bytes LE] [R0..R6: 7 x 4 bytes LE] [code] [block data...]
// R4 is also the block length in the global area, as the decoder sets it. The
// budget is fuzz::FilterBudget; the standard filters (their code is recognised
// and runs built in) take the library's.
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "unpack/filter_vm.h"

using namespace zoq;

namespace {

u32 le32(const u8* p) {
  return p[0] | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

constexpr size_t Header = 2 + 7 * 4;
constexpr u32 StackTop = FilterVM::MemorySize;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < Header) return 0;
  static FilterVM vm;
  size_t codeSize = data[0] | size_t(data[1]) << 8;
  if (codeSize > size - Header) codeSize = size - Header;
  const u8* code = data + Header;
  const u8* block = code + codeSize;
  const size_t blockSize = size - Header - codeSize;
  fuzz::runInput([&] {
    vm.allocate();
    memset(vm.memory, 0, FilterVM::MemorySize + FilterVM::GuardSize);
    memcpy(vm.memory, block, blockSize < FilterVM::MemorySize ? blockSize : FilterVM::MemorySize);
    FilterProgram program;
    vm.parse(code, u32(codeSize), program);
    for (int k = 0; k < 7; k++) vm.R[k] = le32(data + 2 + 4 * k);
    vm.R[7] = StackTop;
    vm.flags = 0;
    vm.writeWord(FilterVM::GlobalAddress + FilterVM::GlobalBlockLength, vm.R[4]);
    vm.budgetPerRun =
        program.standard != StandardFilter::None ? FilterVM::InstructionBudget : fuzz::FilterBudget;
    vm.interpret(program);
    // The output the decoder would take: it must lie inside the memory.
    const u32 pos = vm.readWord(FilterVM::GlobalAddress + FilterVM::GlobalOutputPos) & FilterVM::MemoryMask;
    const u32 n = vm.readWord(FilterVM::GlobalAddress + FilterVM::GlobalBlockLength) & FilterVM::MemoryMask;
    if (pos + n < FilterVM::MemorySize) {
      volatile u8 sum = 0;
      for (u32 i = 0; i < n; i++) sum = u8(sum + vm.memory[pos + i]);
    }
  });
  return 0;
}
