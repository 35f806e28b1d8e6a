// Operand cells are addressed as bytes: a register or an immediate is its own
// 32-bit cell in host order, which on the little-endian hosts this machine runs on
// puts its low byte first, so byte-mode instructions read and write the low byte
// of a register in place and leave its other three bytes alone.
#include "unpack/filter_vm.h"

#include <stdlib.h>
#include <string.h>

#include "fs/error_reporter.h"
#include "fs/heap_blocks.h"
#include "unpack/standard_filters.h"

// Builds stop on any other host, since byte-mode instructions rely on a register's low byte being
// the first byte of its cell.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "operand cells assume a little-endian host");

namespace zoq {

namespace {

// memcpy lets a word be read at any byte offset, as memory addresses and operand cells need,
// without alignment or aliasing trouble.
inline u32 load32(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
  return v;
}
inline void store32(u8* p, u32 v) {
  memcpy(p, &v, 4);
}

}  // namespace

// free accepts null, so a machine whose memory was never allocated is destroyed without a check.
FilterVM::~FilterVM() {
  free(memory);
}

// Calling it again keeps the existing memory, and its contents, as they are.
bool FilterVM::allocate() {
  if (memory != nullptr) return true;
  memory = static_cast<u8*>(allocateZeroedBlock(MemorySize + GuardSize));
  if (memory == nullptr) errorReporter().memoryError();
  return memory != nullptr;
}

// Masking bounds the first byte only: address 0x3FFFF reads three guard bytes, while 0x40001 reads
// from address 1.
u32 FilterVM::readWord(u32 address) const {
  return load32(memory + (address & MemoryMask));
}

void FilterVM::writeWord(u32 address, u32 value) {
  store32(memory + (address & MemoryMask), value);
}

// Steps are spent at every command but tested only at taken jumps and returns. A jump or return
// whose target lies past the last command ends the run normally (true); running out of steps
// returns false. Either way stepsLeft receives what is left.
bool FilterVM::interpret(FilterProgram& program) {
  FilterCommand* const cmds = program.commands.data();
  const u32 count = u32(program.commands.size());
  u8* const mem = memory;
  i32 budget = budgetPerRun;
  u32 ip = 0;
  // Every way out leaves the unspent steps behind for the caller's accounting.
  const auto stop = [this, &budget](bool ended) {
    stepsLeft = budget;
    return ended;
  };
  // An empty program counts as a run that used up its budget, yet stepsLeft keeps the whole
  // budgetPerRun.
  if (count == 0) return stop(false);

  // A memory operand adds base to the current value of its register and masks the sum into memory;
  // any other operand's target is its cell itself, either a register or the operand's own value.
  const auto cell = [mem](const FilterOperand& op) -> u8* {
    if (op.kind == OperandKind::Mem) return mem + ((op.base + *op.target) & MemoryMask);
    return reinterpret_cast<u8*>(op.target);
  };
  // Z when r is 0, else the sign bit of r.
  const auto zs = [](u32 r) -> u32 { return r == 0 ? FlagZ : (r & FlagS); };

  for (;;) {
    FilterCommand& c = cmds[ip];
    // Both cells are fixed before the command runs, so a memory address uses register values from
    // before it.
    u8* const p1 = cell(c.op1);
    u8* const p2 = cell(c.op2);
    const bool bm = c.byteMode;
    const auto get = [bm](const u8* p) -> u32 { return bm ? u32(*p) : load32(p); };
    const auto put = [bm](u8* p, u32 v) {
      if (bm)
        *p = u8(v);
      else
        store32(p, v);
    };
    u32 target = 0;
    bool jumpTaken = false;

    switch (c.opcode) {
      case OpMov:
        put(p1, get(p2));
        break;
      case OpCmp: {
        const u32 a = get(p1), r = a - get(p2);
        // C marks a borrow, seen as the difference wrapping above a: 1 - 2 gives 0xFFFFFFFF, so C
        // and S; equal operands give Z alone.
        flags = r == 0 ? FlagZ : ((r > a ? FlagC : 0) | (r & FlagS));
        break;
      }
      case OpAdd: {
        const u32 a = get(p1), r = a + get(p2);
        // A wrapped sum lies below a: 0xFFFFFFFF + 2 = 1 sets C.
        flags = r == 0 ? FlagZ : ((r < a ? FlagC : 0) | (r & FlagS));
        put(p1, r);
        break;
      }
      case OpSub: {
        const u32 a = get(p1), r = a - get(p2);
        flags = r == 0 ? FlagZ : ((r > a ? FlagC : 0) | (r & FlagS));
        put(p1, r);
        break;
      }
      case OpJz:
        jumpTaken = (flags & FlagZ) != 0;
        break;
      case OpJnz:
        jumpTaken = (flags & FlagZ) == 0;
        break;
      case OpInc: {
        const u32 r = get(p1) + 1;
        put(p1, r);
        flags = zs(r);
        break;
      }
      case OpDec: {
        const u32 r = get(p1) - 1;
        put(p1, r);
        flags = zs(r);
        break;
      }
      case OpJmp:
        jumpTaken = true;
        break;
      case OpXor: {
        const u32 r = get(p1) ^ get(p2);
        put(p1, r);
        flags = zs(r);
        break;
      }
      case OpAnd: {
        const u32 r = get(p1) & get(p2);
        put(p1, r);
        flags = zs(r);
        break;
      }
      case OpOr: {
        const u32 r = get(p1) | get(p2);
        put(p1, r);
        flags = zs(r);
        break;
      }
      case OpTest:
        flags = zs(get(p1) & get(p2));
        break;
      case OpJs:
        jumpTaken = (flags & FlagS) != 0;
        break;
      case OpJns:
        jumpTaken = (flags & FlagS) == 0;
        break;
      case OpJb:
        jumpTaken = (flags & FlagC) != 0;
        break;
      case OpJbe:
        jumpTaken = (flags & (FlagC | FlagZ)) != 0;
        break;
      case OpJa:
        jumpTaken = (flags & (FlagC | FlagZ)) == 0;
        break;
      case OpJae:
        jumpTaken = (flags & FlagC) == 0;
        break;
      case OpPush: {
        // Push, Pop, Call and the jump targets always move whole words, whatever byte mode says;
        // stack addresses are masked, so R7 below 0 wraps to the top of memory.
        const u32 a = load32(p1);
        R[7] -= 4;
        writeWord(R[7], a);
        break;
      }
      case OpPop:
        store32(p1, readWord(R[7]));
        R[7] += 4;
        break;
      case OpCall: {
        // The target is read before R7 moves, and the pushed return address is the index of the
        // next command.
        const u32 t = load32(p1);
        R[7] -= 4;
        writeWord(R[7], ip + 1);
        target = t;
        jumpTaken = true;
        break;
      }
      case OpRet: {
        // A stack pointer at or above MemorySize ends the run without reading the stack.
        if (R[7] >= MemorySize) return stop(true);
        const u32 t = readWord(R[7]);
        if (t >= count) return stop(true);
        if (--budget <= 0) return stop(false);
        R[7] += 4;
        ip = t;
        continue;
      }
      case OpNot:
        put(p1, ~get(p1));
        break;
      case OpShl: {
        const u32 a = get(p1), b = get(p2);
        const u32 r = a << (b & 31);
        // The carry is the last bit shifted out, bit 31 of a shifted by b - 1: for a = 0x80000001
        // and b = 1 that sets C and leaves 2.
        flags = ((a << ((b - 1) & 31)) & 0x80000000u ? FlagC : 0) | zs(r);
        put(p1, r);
        break;
      }
      case OpShr: {
        const u32 a = get(p1), b = get(p2);
        const u32 r = a >> (b & 31);
        // FlagC is bit 0, so bit b - 1 of a drops straight into C: a = 6, b = 2 gives C and a
        // result of 1.
        flags = ((a >> ((b - 1) & 31)) & 1) | zs(r);
        put(p1, r);
        break;
      }
      case OpSar: {
        const u32 a = get(p1), b = get(p2);
        const u32 r = u32(i32(a) >> (b & 31));
        flags = ((a >> ((b - 1) & 31)) & 1) | zs(r);
        put(p1, r);
        break;
      }
      case OpNeg: {
        const u32 r = 0u - get(p1);
        flags = r == 0 ? FlagZ : (FlagC | (r & FlagS));
        put(p1, r);
        break;
      }
      case OpPusha: {
        const u32 s = R[7];
        // R0 lands at s - 4 and R7 (the old s) at s - 32, the new stack top.
        for (u32 k = 0; k < 8; k++) writeWord(s - 4 * (k + 1), R[k]);
        R[7] = s - 32;
        break;
      }
      case OpPopa: {
        const u32 s = R[7];
        // R7 is restored first, from the new top, to the old s, which drops the 32-byte frame.
        for (u32 k = 0; k < 8; k++) R[7 - k] = readWord(s + 4 * k);
        break;
      }
      case OpPushf:
        R[7] -= 4;
        writeWord(R[7], flags);
        break;
      case OpPopf:
        flags = readWord(R[7]);
        R[7] += 4;
        break;
      case OpMovzx:
        store32(p1, *p2);
        break;
      case OpMovsx:
        store32(p1, u32(i32(int8_t(*p2))));
        break;
      case OpXchg: {
        const u32 a = get(p1), b = get(p2);
        put(p1, b);
        put(p2, a);
        break;
      }
      case OpMul:
        put(p1, get(p1) * get(p2));
        break;
      case OpDiv: {
        const u32 b = get(p2);
        // Division by zero leaves the destination unchanged; division never changes the flags.
        if (b != 0) put(p1, get(p1) / b);
        break;
      }
      case OpAdc: {
        const u32 a = get(p1), carry = flags & FlagC;
        const u32 r = a + get(p2) + carry;
        // With a carry in, a result equal to a means the sum wrapped: a = 5, b = 0xFFFFFFFF, carry
        // 1 gives 5 with C.
        flags = r == 0 ? FlagZ : (((r < a || (r == a && carry)) ? FlagC : 0) | (r & FlagS));
        put(p1, r);
        break;
      }
      case OpSbb: {
        const u32 a = get(p1), carry = flags & FlagC;
        const u32 r = a - get(p2) - carry;
        flags = r == 0 ? FlagZ : (((r > a || (r == a && carry)) ? FlagC : 0) | (r & FlagS));
        put(p1, r);
        break;
      }
      case OpNop:
        break;
      case OpBuiltin:
        // A standard filter runs natively over the whole memory and registers and costs one step,
        // like any other command.
        runStandardFilter(StandardFilter(c.op1.data), mem, R);
        break;
      default:
        break;
    }

    if (!jumpTaken) {
      ip++;
      budget--;
      continue;
    }
    // Jumps other than calls take their target from the operand, read as it is now.
    if (c.opcode != OpCall) target = load32(p1);
    // A target past the last command is how a jump ends the program; the budget is tested only
    // after that.
    if (target >= count) return stop(true);
    if (--budget <= 0) return stop(false);
    ip = target;
  }
}

}  // namespace zoq
