// Command indices of jumps are resolved here, once; operand targets are set only
// after the list is complete, since growing the list moves the commands and with
// them the immediates that some operands point at.
#include "unpack/filter_program.h"

#include "unpack/filter_bit_reader.h"

namespace zoq {

namespace {

// These build the rows of FilterOps: an operand count, whether a byte-mode bit follows the opcode,
// and whether the first operand is a jump target.
constexpr FilterOpInfo two(bool b) {
  return FilterOpInfo{2, b, false};
}
constexpr FilterOpInfo one(bool b) {
  return FilterOpInfo{1, b, false};
}
constexpr FilterOpInfo jump() {
  return FilterOpInfo{1, false, true};
}
constexpr FilterOpInfo none() {
  return FilterOpInfo{0, false, false};
}

void setNone(FilterOperand& op) {
  op.kind = OperandKind::None;
  op.data = 0;
  op.base = 0;
  op.target = nullptr;
}

// Targets stay null here; the caller points them at the stored command's own data, since a copy
// would point into this temporary.
FilterCommand returnCommand() {
  FilterCommand c;
  c.opcode = OpRet;
  c.byteMode = false;
  setNone(c.op1);
  setNone(c.op2);
  return c;
}

// A leading 1 gives a register (4 bits). 00 gives an immediate: 8 bits after the prefix in byte
// mode, else a readNumber. 01 gives memory: [reg] in 6 bits, [reg+disp] in 7 bits plus a number,
// or [disp] in 4 bits plus a number.
void readOperand(FilterBitReader& in, bool byteMode, u32* registers, FilterOperand& op) {
  const u32 v = in.peek16();
  if (v & 0x8000) {
    op.kind = OperandKind::Reg;
    op.data = (v >> 12) & 7;
    op.target = &registers[op.data];
    in.skipBits(4);
  } else if ((v & 0xC000) == 0) {
    op.kind = OperandKind::Imm;
    if (byteMode) {
      op.data = (v >> 6) & 0xFF;
      in.skipBits(10);
    } else {
      in.skipBits(2);
      op.data = readNumber(in);
    }
  } else {
    op.kind = OperandKind::Mem;
    if ((v & 0x2000) == 0) {
      op.data = (v >> 10) & 7;
      op.target = &registers[op.data];
      op.base = 0;
      in.skipBits(6);
    } else if ((v & 0x1000) == 0) {
      op.data = (v >> 9) & 7;
      op.target = &registers[op.data];
      in.skipBits(7);
      op.base = readNumber(in);
    } else {
      op.data = 0;
      in.skipBits(4);
      op.base = readNumber(in);
    }
  }
}

// A jump's immediate: 256 and above an absolute index (minus 256), below that a
// distance relative to the jump itself, small values coded more compactly.
u32 jumpTarget(u32 d, u32 self) {
  // For example d=10 gives -6, d=20 gives 12 and d=136 gives -128, so d=10 from command 20 targets
  // 14; the u32 addition wraps to subtract.
  if (d >= 256) return d - 256;
  i32 rel;
  if (d >= 136)
    rel = i32(d) - 264;
  else if (d >= 16)
    rel = i32(d) - 8;
  else if (d >= 8)
    rel = i32(d) - 16;
  else
    rel = i32(d);
  return self + u32(rel);
}

}  // namespace

// Indexed by opcode in the order of FilterOp, one row per opcode including OpBuiltin.
const FilterOpInfo FilterOps[FilterOpCount] = {
    two(true),  two(true),  two(true), two(true),  jump(),     jump(),    one(true), one(true),  // 0..7
    jump(),     two(true),  two(true), two(true),  two(true),  jump(),    jump(),    jump(),     // 8..15
    jump(),     jump(),     jump(),    one(false), one(false), jump(),    none(),    one(true),  // 16..23
    two(true),  two(true),  two(true), one(true),  none(),     none(),    none(),    none(),     // 24..31
    two(false), two(false), two(true), two(true),  two(true),  two(true), two(true), none(),     // 32..39
    none(),                                                                                      // 40
};

void FilterProgram::makeEmpty() {
  commands.clear();
  staticData.clear();
  standard = StandardFilter::None;
  // If the push fails, commands stays empty, which callers test for.
  if (!commands.push(returnCommand())) return;
  FilterCommand& r = commands[0];
  // The targets are set only after the push, so that they point into the stored element.
  r.op1.target = &r.op1.data;
  r.op2.target = &r.op2.data;
}

void FilterProgram::disable() {
  if (commands.empty()) return;
  FilterCommand& r = commands[0];
  // The assignment overwrites both targets with null, so they are pointed back at the command's
  // own data.
  r = returnCommand();
  r.op1.target = &r.op1.data;
  r.op2.target = &r.op2.data;
}

bool parseProgram(const u8* code, u32 length, u32* registers, FilterProgram& program) {
  bool held = true;
  program.commands.clear();
  program.staticData.clear();
  program.standard = StandardFilter::None;
  FilterBitReader in(code, length);
  const u32 end = in.size();

  // Code that fails the checks gets no commands here; only the return pushed below remains.
  if (filterCodeChecks(code, length)) {
    const StandardFilter type = recogniseStandardFilter(code, length);
    if (type != StandardFilter::None) {
      program.standard = type;
      FilterCommand c = returnCommand();
      c.opcode = OpBuiltin;
      c.op1.data = u32(type);
      held = program.commands.push(c);
    } else {
      // Skips the first byte, then one bit tells whether static data follows.
      in.skipBits(8);
      if (in.readBits(1)) {
        // n is readNumber plus 1; the copy also stops once the code runs out.
        const u32 n = readNumber(in) + 1;
        for (u32 i = 0; i < n && in.bytePos < end && held; i++) held = program.staticData.push(in.readByte());
      }
      while (in.bytePos < end && held) {
        FilterCommand c;
        const u32 v = in.peek16();
        // The long form takes 6 bits minus 24: for example 0b100000 (32) gives 8 (OpJmp). Its
        // values span 8..39, and the short form 0..7, so OpBuiltin is never decoded.
        if (v & 0x8000) {
          c.opcode = u8((v >> 10) - 24);
          in.skipBits(6);
        } else {
          c.opcode = u8(v >> 12);
          in.skipBits(4);
        }
        const FilterOpInfo& info = FilterOps[c.opcode];
        c.byteMode = info.byteMode ? in.readBits(1) != 0 : false;
        setNone(c.op1);
        setNone(c.op2);
        if (info.operands >= 1) readOperand(in, c.byteMode, registers, c.op1);
        if (info.operands == 2) readOperand(in, c.byteMode, registers, c.op2);
        // The command's own index is the list's current size, since it is pushed next.
        if (info.jump && c.op1.kind == OperandKind::Imm)
          c.op1.data = jumpTarget(c.op1.data, u32(program.commands.size()));
        held = program.commands.push(c);
      }
    }
  }
  // Every parsed program ends in a return, so execution never runs off the list.
  if (!held || !program.commands.push(returnCommand())) {
    // Out of memory: no commands at all, which the machine runs as a program
    // that fails.
    program.commands.clear();
    program.staticData.clear();
    program.standard = StandardFilter::None;
    return false;
  }
  // This pass runs after the last push, because growing the list may move the commands and the
  // immediates that targets point at.
  for (size_t i = 0; i < program.commands.size(); i++) {
    FilterCommand& c = program.commands[i];
    if (c.op1.target == nullptr) c.op1.target = &c.op1.data;
    if (c.op2.target == nullptr) c.op2.target = &c.op2.data;
  }
  return true;
}

}  // namespace zoq
