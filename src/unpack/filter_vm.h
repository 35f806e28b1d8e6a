// FilterVM: the little-endian 32-bit machine that filter programs run on: eight
// registers (R7 the stack pointer), three flags and 256 KB of memory with a 4-byte
// guard behind it. Every address is masked into the memory, so no program and no
// operand value can reach outside it; every run has an instruction budget.
#pragma once

#include "fs/base.h"
#include "unpack/filter_program.h"

namespace zoq {

class FilterVM {
 public:
  static constexpr u32 MemorySize = 0x40000;
  static constexpr u32 MemoryMask = MemorySize - 1;
  // A word access at the top address reaches 3 bytes further.
  static constexpr u32 GuardSize = 4;
  // The global area: fixed fields, then a record's extra data, then static data.
  static constexpr u32 GlobalAddress = 0x3C000;
  static constexpr u32 GlobalAreaSize = 0x2000;
  static constexpr u32 FixedGlobalSize = 0x40;
  // Offsets of the fixed fields in the global area.
  static constexpr u32 GlobalBlockLength = 0x1C;  // on return: the output length
  static constexpr u32 GlobalOutputPos = 0x20;
  static constexpr u32 GlobalProducedLow = 0x24;
  static constexpr u32 GlobalProducedHigh = 0x28;
  static constexpr u32 GlobalRunCount = 0x2C;
  // Steps one run may take (counted at every instruction, tested at taken jumps).
  static constexpr i32 InstructionBudget = 25000000;
  // Flag bits.
  static constexpr u32 FlagC = 1, FlagZ = 2, FlagS = 0x80000000u;

  FilterVM() = default;
  ~FilterVM();
  FilterVM(const FilterVM&) = delete;
  FilterVM& operator=(const FilterVM&) = delete;

  // Allocates the memory (cleared, so that runs never depend on bytes nobody
  // wrote) unless that was done already; false when there is no memory for it (a
  // memory error, a stop).
  bool allocate();
  bool allocated() const { return memory != nullptr; }

  // parseProgram with this machine's registers as the Reg targets.
  bool parse(const u8* code, u32 length, FilterProgram& program) {
    return parseProgram(code, length, R, program);
  }

  // Runs the program from its first command over the current registers, flags and
  // memory. True when it ended normally, false when the budget ran out.
  bool interpret(FilterProgram& program);

  u32 readWord(u32 address) const;
  void writeWord(u32 address, u32 value);

  // MemorySize + GuardSize bytes.
  u8* memory = nullptr;
  u32 R[8] = {};
  u32 flags = 0;
  // Steps a run may take: InstructionBudget, or less when the caller's allowance
  // is smaller; tests of hostile code lower it.
  i32 budgetPerRun = InstructionBudget;
  // What the last run left of its budget (0 or less when it ran out).
  i32 stepsLeft = 0;
};

}  // namespace zoq
