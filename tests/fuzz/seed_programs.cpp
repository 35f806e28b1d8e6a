// Writes the seeds of the filter-machine target (input form in filter_vm_fuzz.cpp)
// into the folder given: the code of every standard filter with a block its
// registers fit, and small programs of our own that use the stack, calls, the
// global area, byte operations, division and an endless loop.
#include <stdio.h>

#include <string>
#include <vector>

#include "filter_assembler.h"
#include "pack/standard_filter_code.h"

using namespace zoq;
using namespace zoq::filtertest;

namespace {

constexpr u32 GlobalOutputPos = 0x3C020, GlobalBlockLength = 0x3C01C;

void writeSeed(const std::string& folder, const std::string& name, const Bytes& code,
               const std::vector<u32>& regs, const Bytes& block) {
  Bytes seed = {u8(code.size()), u8(code.size() >> 8)};
  for (int k = 0; k < 7; k++) {
    const u32 r = k < int(regs.size()) ? regs[size_t(k)] : 0;
    for (int i = 0; i < 4; i++) seed.push_back(u8(r >> (8 * i)));
  }
  seed.insert(seed.end(), code.begin(), code.end());
  seed.insert(seed.end(), block.begin(), block.end());
  const std::string path = folder + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(seed.data(), 1, seed.size(), f) != seed.size() || fclose(f) != 0) {
    perror(path.c_str());
    exit(1);
  }
}

Bytes sampleBlock(u32 size) {
  Bytes block(size);
  for (u32 i = 0; i < size; i++) block[i] = u8(i % 7 == 0 ? 0xE8 : i * 31 + (i >> 5));
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: seed_programs FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Standard filters; R4 is the block length, R0/R1 their parameters, R6 the position.
  struct Standard {
    StandardFilter type;
    const char* name;
    std::vector<u32> regs;
  };
  const Standard standards[] = {
      {StandardFilter::X86Call, "x86call", {0, 0, 0, 0, 600, 0, 4096}},
      {StandardFilter::X86CallJump, "x86calljump", {0, 0, 0, 0, 600, 0, 0}},
      {StandardFilter::ItaniumBranch, "itanium", {0, 0, 0, 0, 640, 0, 160}},
      {StandardFilter::RgbImage, "rgb", {30, 3, 0, 0, 600, 0, 0}},
      {StandardFilter::Audio, "audio", {4, 0, 0, 0, 600, 0, 0}},
      {StandardFilter::Delta, "delta", {3, 0, 0, 0, 600, 0, 0}},
      {StandardFilter::CaseText, "casetext", {0, 0, 0, 0, 600, 0, 0}},
  };
  for (const Standard& s : standards) {
    Bytes code(MaxStandardFilterCode);
    code.resize(makeStandardFilterCode(s.type, code.data()));
    writeSeed(folder, std::string("standard-") + s.name, code, s.regs, sampleBlock(s.regs[4]));
  }

  // Adds 1 to each byte of the block, through a call, and leaves it in place.
  Assembler each;
  each.op(MOV, reg(1), imm(0));
  const u32 loop = each.next();
  each.op(CALL, to(6));
  each.op(INC, reg(1));
  each.op(CMP, reg(1), reg(4));
  each.op(JB, to(loop));
  each.op(RET);
  each.opb(ADD, mem(1), imm(1));  // 6
  each.op(RET);
  writeSeed(folder, "add-each", each.code(), {0, 0, 0, 0, 64, 0, 0}, sampleBlock(64));

  // Moves the output behind the input and reverses it; stack and flags on the way.
  Assembler reverse;
  reverse.op(PUSHA);
  reverse.op(PUSHF);
  reverse.op(MOV, reg(0), reg(4));
  reverse.op(MOV, reg(2), reg(4));
  const u32 copy = reverse.next();
  reverse.op(DEC, reg(0));
  reverse.opb(MOVZX, reg(3), mem(0));
  reverse.opb(MOV, mem(2), reg(3));
  reverse.op(INC, reg(2));
  reverse.op(TEST, reg(0), reg(0));
  reverse.op(JNZ, to(copy));
  reverse.op(POPF);
  reverse.op(POPA);
  reverse.op(MOV, absMem(GlobalOutputPos), reg(4));
  reverse.op(MOV, absMem(GlobalBlockLength), reg(4));
  reverse.op(RET);
  writeSeed(folder, "reverse", reverse.code(), {0, 0, 0, 0, 100, 0, 0}, sampleBlock(100));

  // Arithmetic with a static table: multiply, divide (also by zero), shifts, carries.
  Assembler arith;
  arith.staticData({1, 2, 3, 4, 5, 6, 7, 8});
  arith.op(MOV, reg(0), absMem(0x3C040));
  arith.op(MUL, reg(0), imm(0x9E3779B9));
  arith.op(DIV, reg(0), reg(5));
  arith.op(SHL, reg(0), imm(3));
  arith.op(SAR, reg(0), imm(35));
  arith.op(ADC, reg(1), reg(0));
  arith.op(SBB, reg(2), imm(7));
  arith.op(NEG, reg(2));
  arith.op(XCHG, reg(1), reg(2));
  arith.opb(MOVSX, reg(3), absMem(0x3C041));
  arith.op(MOV, mem(7, 0xFFFFFFFC), reg(3));
  arith.op(RET);
  writeSeed(folder, "arith", arith.code(), {0, 0, 0, 0, 16, 0, 0}, sampleBlock(16));

  // Never ends: the budget stops it.
  Assembler endless;
  endless.op(INC, reg(0));
  endless.op(JMP, to(0));
  writeSeed(folder, "endless", endless.code(), {}, {});
  return 0;
}
