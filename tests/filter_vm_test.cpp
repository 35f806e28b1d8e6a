// The filter machine over programs assembled by the tests: variable-length numbers,
// every opcode with its flags (word and byte mode), memory operands and the mask,
// the stack, calls and returns, jump target forms, the instruction budget, written
// immediates, and what parsing makes of code with a wrong check byte, static data
// or standard filter code.
#include "unpack/filter_vm.h"

#include <gtest/gtest.h>

#include "filter_assembler.h"
#include "pack/standard_filter_code.h"
#include "unpack/filter_bit_reader.h"

namespace zoq {
namespace {

using namespace filtertest;

// Flag bits as the machine stores them in vm.flags; the tests combine them with | and compare the
// whole flags word, so a stray bit in any result fails a case.
constexpr u32 C = FilterVM::FlagC, Z = FilterVM::FlagZ, S = FilterVM::FlagS;

class FilterVMTest : public ::testing::Test {
 protected:
  // Runs before every test so that vm.memory exists before any test writes to it or reads it back
  // with readWord.
  void SetUp() override { vm.allocate(); }
  // Parses the assembled code and runs it once from a fresh stack.
  bool run(Assembler& a) {
    code = a.code();
    vm.parse(code.data(), u32(code.size()), program);
    return runAgain();
  }
  // Blocks inside one test share the same machine, so each block starts by zeroing all eight
  // registers and the flags that the block before it left behind.
  void clearRegisters() {
    for (u32& r : vm.R) r = 0;
    vm.flags = 0;
  }
  bool runAgain() {
    // R7 starts each run at MemorySize. The stack tests expect R7 back at 0x40000 after balanced
    // pushes and pops, so that is where the stack starts.
    vm.R[7] = FilterVM::MemorySize;
    // Returns false only when the run ran out of budget. Normal ends, such as the appended return,
    // an empty-stack RET or a jump out of range, all return true.
    return vm.interpret(program);
  }

  FilterVM vm;
  FilterProgram program;
  Bytes code;
};

// The first two bits choose the form. 00 is a 4-bit value. 01 is a byte; a byte whose high four
// bits are zero instead means those four zeros then a byte b, giving 0xFFFFFF00 | b, so 01 0000
// 11111111 reads 14 bits and gives 0xFFFFFFFF. 10 is 16 bits and 11 is 32 bits.
TEST(FilterBitReaderTest, ReadNumberForms) {
  struct Case {
    const char* bits;
    u32 value;
    u32 consumed;
  } cases[] = {
      {"000101", 5, 6},
      {"01000011111111"
       "00",
       0xFFFFFFFF, 14},
      {"0100000000"
       "0000",
       0xFFFFFF00, 14},
      {"0100010010", 0x12, 10},
      {"10"
       "1010101111001101",
       0xABCD, 18},
      {"11"
       "0001001000110100"
       "0101011001111000",
       0x12345678, 34},
  };
  for (const Case& c : cases) {
    BitWriter w;
    // Bits go in one at a time, first bit highest, matching the order the reader takes them.
    for (const char* p = c.bits; *p; p++) w.put(*p == '1', 1);
    FilterBitReader in(w.bytes.data(), u32(w.bytes.size()));
    EXPECT_EQ(readNumber(in), c.value) << c.bits;
    // Consumed bits are counted from the reader's byte and bit position, so extra trailing bits in
    // a case must stay unread.
    EXPECT_EQ(in.bytePos * 8 + in.bitPos, c.consumed) << c.bits;
  }
  // Past its bytes the reader yields zeros.
  const u8 one[1] = {0xFF};
  FilterBitReader in(one, 1);
  // The reader takes the highest bits first: the one 0xFF byte fills the top of the 16 bits and
  // the missing byte reads as zero.
  EXPECT_EQ(in.readBits(16), 0xFF00u);
  EXPECT_EQ(in.readBits(16), 0u);
}

// Two-operand instructions as OP R0, R1 and one-operand ones as OP R0, with the
// flags set before the run; R0, R1 and the flags afterwards.
TEST_F(FilterVMTest, EveryArithmeticOpcodeAndItsFlags) {
  struct Case {
    const char* what;
    u32 op;
    bool byteMode;
    u32 r0, r1, flagsBefore;
    u32 wantR0, wantR1, wantFlags;
  };
  // Set before instructions that must not touch the flags; the same value expected afterwards
  // shows the flags were left alone.
  const u32 keep = Z | C;  // flags that must survive instructions that leave them
  // Byte-mode cases change only the low byte of R0. In "ADD byte" the stored byte is 0, yet Z
  // stays clear because the flags come from the full sum 0x100.
  const Case cases[] = {
      {"MOV", MOV, false, 5, 9, keep, 9, 9, keep},
      {"MOV byte keeps the upper bytes", MOV, true, 0x11223344, 0xAB, keep, 0x112233AB, 0xAB, keep},
      {"CMP below", CMP, false, 3, 5, 0, 3, 5, C | S},
      {"CMP equal", CMP, false, 5, 5, 0, 5, 5, Z},
      {"CMP above", CMP, false, 5, 3, C, 5, 3, 0},
      {"ADD to zero sets Z only", ADD, false, 0xFFFFFFFF, 1, 0, 0, 1, Z},
      {"ADD carry", ADD, false, 0xFFFFFFFF, 2, 0, 1, 2, C},
      {"ADD sign", ADD, false, 0x7FFFFFFF, 1, 0, 0x80000000, 1, S},
      {"ADD byte: 0xFF + 1 stores 0, flags of 0x100", ADD, true, 0x123456FF, 1, Z, 0x12345600, 1, 0},
      {"SUB borrow", SUB, false, 3, 5, 0, 0xFFFFFFFE, 5, C | S},
      {"SUB byte", SUB, true, 0x1200, 1, 0, 0x12FF, 1, C | S},
      {"INC to zero", INC, false, 0xFFFFFFFF, 0, C, 0, 0, Z},
      {"INC byte", INC, true, 0x12FF, 0, Z, 0x1200, 0, 0},
      {"DEC to -1", DEC, false, 0, 0, 0, 0xFFFFFFFF, 0, S},
      {"DEC to zero", DEC, false, 1, 0, C, 0, 0, Z},
      {"XOR", XOR, false, 0xF0F0, 0xFF00, C, 0x0FF0, 0xFF00, 0},
      {"XOR to zero", XOR, false, 7, 7, 0, 0, 7, Z},
      {"AND", AND, false, 0x80000F0F, 0x800000FF, 0, 0x8000000F, 0x800000FF, S},
      {"OR", OR, false, 0x0F, 0xF0, Z, 0xFF, 0xF0, 0},
      {"TEST leaves the operand", TEST, false, 0x0F, 0xF0, 0, 0x0F, 0xF0, Z},
      {"NOT", NOT, false, 0x0F, 0, keep, 0xFFFFFFF0, 0, keep},
      {"NOT byte", NOT, true, 0x1234, 0, keep, 0x12CB, 0, keep},
      {"SHL carry from bit 31", SHL, false, 0x80000001, 1, 0, 2, 1, C},
      {"SHL by 0: carry is bit 31 of a << 31", SHL, false, 1, 0, 0, 1, 0, C},
      {"SHR", SHR, false, 3, 1, 0, 1, 1, C},
      {"SHR to zero", SHR, false, 1, 1, 0, 0, 1, Z | C},
      {"SAR keeps the sign", SAR, false, 0x80000000, 4, 0, 0xF8000000, 4, S},
      {"SAR byte: the byte is widened with zeros", SAR, true, 0x80, 4, 0, 0x08, 4, 0},
      {"NEG", NEG, false, 5, 0, 0, 0xFFFFFFFB, 0, C | S},
      {"NEG of 0", NEG, false, 0, 0, C, 0, 0, Z},
      {"MOVZX", MOVZX, false, 0x11111111, 0x1234F0, keep, 0xF0, 0x1234F0, keep},
      {"MOVSX", MOVSX, false, 0x11111111, 0x1234F0, keep, 0xFFFFFFF0, 0x1234F0, keep},
      {"XCHG", XCHG, false, 1, 2, keep, 2, 1, keep},
      {"XCHG byte", XCHG, true, 0x1111, 0x2222, keep, 0x1122, 0x2211, keep},
      {"MUL", MUL, false, 7, 6, keep, 42, 6, keep},
      {"MUL wraps", MUL, false, 0x10000, 0x10000, keep, 0, 0x10000, keep},
      {"MUL byte", MUL, true, 0xAB10, 0x10, keep, 0xAB00, 0x10, keep},
      {"DIV", DIV, false, 42, 5, keep, 8, 5, keep},
      {"DIV by zero does nothing", DIV, false, 42, 0, keep, 42, 0, keep},
      {"ADC with carry", ADC, false, 1, 1, C, 3, 1, 0},
      {"ADC to zero", ADC, false, 0xFFFFFFFF, 0, C, 0, 0, Z},
      {"ADC r == a with carry", ADC, false, 0xFFFFFFFF, 0xFFFFFFFF, C, 0xFFFFFFFF, 0xFFFFFFFF, C | S},
      {"ADC without carry", ADC, false, 1, 1, 0, 2, 1, 0},
      {"SBB with carry", SBB, false, 5, 2, C, 2, 2, 0},
      {"SBB to zero", SBB, false, 0, 0xFFFFFFFF, C, 0, 0xFFFFFFFF, Z},
      {"SBB r == a with carry", SBB, false, 5, 0xFFFFFFFF, C, 5, 0xFFFFFFFF, C},
      {"SBB borrow", SBB, false, 0, 1, 0, 0xFFFFFFFF, 1, C | S},
      {"NOP", NOP, false, 1, 2, keep, 1, 2, keep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Assembler a;
    // INC, DEC, NOT and NEG take no second operand, so they get an empty Arg and R1 must come out
    // unchanged.
    const bool oneOperand = c.op == INC || c.op == DEC || c.op == NOT || c.op == NEG;
    if (c.op == NOP)
      a.op(NOP);
    else if (oneOperand)
      a.op(c.op, reg(0), Arg(), c.byteMode);
    else
      a.op(c.op, reg(0), reg(1), c.byteMode);
    // Registers and flags are set after assembling, and run changes only R7 before interpreting,
    // so these values are the ones the instruction sees.
    vm.R[0] = c.r0, vm.R[1] = c.r1, vm.flags = c.flagsBefore;
    EXPECT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], c.wantR0);
    EXPECT_EQ(vm.R[1], c.wantR1);
    EXPECT_EQ(vm.flags, c.wantFlags);
  }
}

TEST_F(FilterVMTest, ImmediatesAndMemoryOperands) {
  Assembler a;
  a.op(MOV, reg(0), imm(0x12345678));           // 32-bit number
  a.op(MOV, mem(1), reg(0));                    // [R1], R1 = 0x40010 masks to 0x10
  a.op(MOV, mem(2, 0x3FFFE), imm(0xA1B2C3D4));  // [R2 + base] at 0x3FFFF: reaches the guard
  a.op(MOV, reg(3), mem(2, 0x3FFFE));
  a.opb(MOV, absMem(0x20), imm(0xAB));  // byte store: one byte only
  a.op(MOV, reg(4), absMem(0x20));
  a.op(MOV, reg(5), imm(0xFFFFFFF0));            // negative short number
  a.op(ADD, absMem(0x3FFFF + 0x40001), imm(1));  // address wraps: 0x80000 masks to 0
  vm.R[1] = 0x40010;
  vm.R[2] = 1;
  // The first 0x40 bytes are zeroed so the wrapped ADD turns byte 0 from 0 into 1. Bytes
  // 0x21..0x23 are preset so that the word read at 0x20 (0x998877AB) shows the byte store wrote
  // only 0x20.
  memset(vm.memory, 0, 0x40);
  vm.memory[0x21] = 0x77, vm.memory[0x22] = 0x88, vm.memory[0x23] = 0x99;
  ASSERT_TRUE(run(a));
  EXPECT_EQ(vm.R[0], 0x12345678u);
  EXPECT_EQ(vm.readWord(0x10), 0x12345678u);
  // The word at 0x3FFFF is written little-endian and runs into 0x40000..0x40002, beyond the masked
  // address range, and reading it back through the same operand gives the whole value.
  EXPECT_EQ(vm.memory[0x3FFFF], 0xD4);
  EXPECT_EQ(vm.memory[0x40000], 0xC3);
  EXPECT_EQ(vm.memory[0x40002], 0xA1);
  EXPECT_EQ(vm.R[3], 0xA1B2C3D4u);
  EXPECT_EQ(vm.R[4], 0x998877ABu);
  EXPECT_EQ(vm.R[5], 0xFFFFFFF0u);
  EXPECT_EQ(vm.memory[0], 1);
}

TEST_F(FilterVMTest, StackInstructions) {
  {
    SCOPED_TRACE("PUSH and POP");
    clearRegisters();
    Assembler a;
    a.op(PUSH, reg(1));
    a.op(PUSH, imm(0x55));
    a.op(POP, reg(0));
    a.op(POP, reg(2));
    vm.R[1] = 0xCAFE;
    ASSERT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], 0x55u);
    EXPECT_EQ(vm.R[2], 0xCAFEu);
    // Two pushes and two pops leave R7 where it started; popped words stay in memory, so R1's
    // value is still at the first push slot, 0x3FFFC.
    EXPECT_EQ(vm.R[7], 0x40000u);
    EXPECT_EQ(vm.readWord(0x3FFFC), 0xCAFEu);
  }
  {
    SCOPED_TRACE("PUSHA stores R0 highest; POPA restores all, R7 from the stack");
    clearRegisters();
    Assembler a;
    a.op(PUSHA);
    for (u32 r = 0; r < 7; r++) a.op(MOV, reg(r), imm(0));
    a.op(POPA);
    for (u32 r = 0; r < 7; r++) vm.R[r] = 100 + r;
    ASSERT_TRUE(run(a));
    for (u32 r = 0; r < 7; r++) EXPECT_EQ(vm.R[r], 100 + r);
    EXPECT_EQ(vm.R[7], 0x40000u);
    // PUSHA writes eight words below 0x40000: R0 at 0x3FFFC and R7 (0x40000) last, at 0x3FFE0.
    EXPECT_EQ(vm.readWord(0x40000 - 4), 100u);
    EXPECT_EQ(vm.readWord(0x40000 - 32), 0x40000u);
  }
  {
    SCOPED_TRACE("PUSHF and POPF");
    clearRegisters();
    Assembler a;
    a.op(PUSHF);
    // The CMP sets Z and clears C and S; POPF must bring back exactly C | S.
    a.op(CMP, reg(0), reg(0));
    a.op(POPF);
    vm.flags = C | S;
    ASSERT_TRUE(run(a));
    EXPECT_EQ(vm.flags, C | S);
  }
  {
    SCOPED_TRACE("CALL and RET: nested, then the empty stack ends the run");
    clearRegisters();
    Assembler a;
    a.op(CALL, to(3));          // 0
    a.op(ADD, reg(1), imm(1));  // 1
    a.op(RET);                  // 2: empty stack: the end
    a.op(CALL, to(5));          // 3
    a.op(RET);                  // 4
    a.op(MOV, reg(0), imm(7));  // 5
    a.op(RET);                  // 6
    a.op(MOV, reg(2), imm(9));  // never reached
    // Trace: 0 calls 3, which calls 5; 5 sets R0 = 7 and returns to 4, which returns to 1; 1 adds
    // to R1, and 2 finds the stack empty and ends the run, so command 7 never runs.
    ASSERT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], 7u);
    EXPECT_EQ(vm.R[1], 1u);
    EXPECT_EQ(vm.R[2], 0u);
    EXPECT_EQ(vm.R[7], 0x40000u);
  }
  {
    SCOPED_TRACE("CALL through a register; RET to an index past the end ends the run");
    clearRegisters();
    Assembler a;
    // The call target is taken from R3, which holds 2, so command 1 is skipped.
    a.op(CALL, reg(3));         // 0 -> 2
    a.op(MOV, reg(0), imm(1));  // 1: not reached
    a.op(PUSH, imm(1000));      // 2
    // The pushed 1000 becomes the return index; being past the last command it ends the run, and
    // the run still counts as normal.
    a.op(RET);                  // 3: to 1000: the end
    vm.R[3] = 2;
    ASSERT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], 0u);
  }
}

TEST_F(FilterVMTest, ConditionalJumps) {
  struct Case {
    u32 op;
    u32 flags;
    bool taken;
  } cases[] = {
      {JZ, Z, true},  {JZ, 0, false}, {JNZ, 0, true},  {JNZ, Z, false}, {JS, S, true},
      {JS, 0, false}, {JNS, 0, true}, {JNS, S, false}, {JB, C, true},   {JB, Z, false},
      {JBE, C, true}, {JBE, Z, true}, {JBE, S, false}, {JA, 0, true},   {JA, C, false},
      {JA, Z, false}, {JAE, Z, true}, {JAE, C, false}, {JMP, 0, true},
  };
  for (const Case& c : cases) {
    Assembler a;
    // Command 2 is the appended return, so a taken jump skips the MOV and leaves R0 at 0.
    a.op(c.op, to(2));
    a.op(MOV, reg(0), imm(1));
    vm.R[0] = 0, vm.flags = c.flags;
    ASSERT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], c.taken ? 0u : 1u) << c.op << " flags " << c.flags;
    // Jumps only read the flags; each case expects them unchanged.
    EXPECT_EQ(vm.flags, c.flags);
  }
}

TEST_F(FilterVMTest, JumpTargetForms) {
  {
    SCOPED_TRACE("d = 8 in command 10 goes to command 2");
    clearRegisters();
    Assembler a;
    a.op(JMP, to(10));
    a.op(NOP);
    a.op(MOV, reg(0), imm(42));  // 2
    a.op(RET);                   // 3
    while (a.next() < 10) a.op(NOP);
    a.op(JMP, rawJump(8));  // 10
    ASSERT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], 42u);
  }
  {
    SCOPED_TRACE("relative forms: d < 8 forward, 16..135 is d - 8, 136..255 is d - 264");
    clearRegisters();
    Assembler a;
    a.op(JMP, rawJump(3));       // 0 -> 3
    a.op(ADD, reg(0), imm(1));   // 1
    a.op(JMP, rawJump(40));      // 2 -> 34
    a.op(JMP, rawJump(16 + 8));  // 3 -> 19
    while (a.next() < 19) a.op(NOP);
    a.op(ADD, reg(0), imm(100));   // 19
    a.op(CMP, reg(0), imm(101));   // 20
    a.op(JZ, to(40));              // 21
    a.op(JMP, rawJump(264 - 21));  // 22 -> 1
    while (a.next() < 40) a.op(NOP);
    a.op(MOV, reg(1), imm(5));  // 40
    // Trace: 0 to 3 to 19 sets R0 = 100; the CMP fails, so 22 jumps back to 1, making 101; 2 jumps
    // to 34, and the NOPs run on to 40, which sets R1.
    ASSERT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], 101u);
    EXPECT_EQ(vm.R[1], 5u);
  }
  {
    SCOPED_TRACE("a relative target before command 0 ends the run");
    clearRegisters();
    Assembler a;
    a.op(NOP);
    a.op(JMP, rawJump(255));  // 1 - 9
    a.op(MOV, reg(0), imm(1));
    // A target before command 0 ends the run as normal: the result is true and the MOV is skipped.
    ASSERT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], 0u);
  }
  {
    SCOPED_TRACE("RET with an empty stack ends the run at once");
    clearRegisters();
    Assembler a;
    a.op(RET);
    a.op(MOV, reg(0), imm(1));
    ASSERT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], 0u);
  }
}

TEST_F(FilterVMTest, InstructionBudget) {
  {
    SCOPED_TRACE("every step counts, tested at taken jumps");
    clearRegisters();
    vm.budgetPerRun = 10;
    Assembler a;
    a.op(INC, reg(0));
    a.op(JMP, to(0));
    EXPECT_FALSE(run(a));
    // Budget 10 allows five INC and five JMP; the count is checked at the taken jump, so R0 stops
    // at 5.
    EXPECT_EQ(vm.R[0], 5u);
  }
  {
    SCOPED_TRACE("straight-line code ends at the appended return whatever the budget");
    clearRegisters();
    vm.budgetPerRun = 3;
    Assembler a;
    for (int i = 0; i < 20; i++) a.op(INC, reg(0));
    // Four stray bits cannot form a command. Parsing drops them, and all 20 INCs run despite
    // budget 3, since no jump is taken.
    a.body.put(0xF, 4);  // half an instruction
    vm.R[0] = 0;
    EXPECT_TRUE(run(a));
    EXPECT_EQ(vm.R[0], 20u);
  }
  {
    SCOPED_TRACE("the full budget ends an endless loop");
    clearRegisters();
    vm.budgetPerRun = FilterVM::InstructionBudget;
    Assembler a;
    a.op(JMP, to(0));
    EXPECT_FALSE(run(a));
  }
}

TEST_F(FilterVMTest, WrittenImmediatesStayChangedForLaterRuns) {
  Assembler a;
  a.op(XCHG, reg(0), imm(7));
  vm.R[0] = 1;
  // XCHG with an immediate swaps R0 with the operand stored in the parsed program: R0 becomes 7
  // and the operand becomes 1.
  ASSERT_TRUE(run(a));
  EXPECT_EQ(vm.R[0], 7u);
  vm.R[0] = 2;
  ASSERT_TRUE(runAgain());
  // The second run sees the operand left by the first: R0 = 2 swaps with 1.
  EXPECT_EQ(vm.R[0], 1u);
}

TEST_F(FilterVMTest, ParsingCheckByteStaticDataAndStandardCode) {
  {
    SCOPED_TRACE("a wrong check byte leaves only the return");
    clearRegisters();
    Assembler a;
    a.op(MOV, reg(0), imm(1));
    Bytes c = a.code();
    // Flipping one bit of the first byte, the check byte, makes parsing discard the whole body.
    c[0] ^= 1;
    vm.parse(c.data(), u32(c.size()), program);
    ASSERT_EQ(program.commands.size(), 1u);
    EXPECT_EQ(program.commands[0].opcode, OpRet);
    vm.R[0] = 0;
    EXPECT_TRUE(runAgain());
    EXPECT_EQ(vm.R[0], 0u);
  }
  {
    SCOPED_TRACE("static data");
    clearRegisters();
    Assembler a;
    a.staticData(Bytes{1, 2, 3, 250});
    a.op(MOV, reg(0), imm(3));
    ASSERT_TRUE(run(a));
    ASSERT_EQ(program.staticData.size(), 4u);
    EXPECT_EQ(program.staticData[3], 250);
    // Two commands: the MOV and the return added by parsing; the static data is held apart in
    // program.staticData.
    EXPECT_EQ(program.commands.size(), 2u);
    EXPECT_EQ(vm.R[0], 3u);
  }
  {
    SCOPED_TRACE("standard filter code becomes one built-in command");
    clearRegisters();
    for (const StandardFilterId& id : StandardFilterIds) {
      u8 c[MaxStandardFilterCode];
      const u32 n = makeStandardFilterCode(id.type, c);
      ASSERT_EQ(n, id.codeLength);
      vm.parse(c, n, program);
      // A recognised standard code parses to a built-in command plus the return, with the filter
      // type held in op1.data and in program.standard.
      ASSERT_EQ(program.commands.size(), 2u);
      EXPECT_EQ(program.commands[0].opcode, OpBuiltin);
      EXPECT_EQ(program.commands[0].op1.data, u32(id.type));
      EXPECT_EQ(program.standard, id.type);
      // The same code with a wrong check byte is not recognised.
      c[0] ^= 0x80;
      vm.parse(c, n, program);
      EXPECT_EQ(program.standard, StandardFilter::None);
    }
  }
}

}  // namespace
}  // namespace zoq
