// A small assembler for the filter machine's byte code, written from the code
// format (opcodes, byte-mode bit, operand forms, variable-length numbers, jump
// targets, static data, check byte), and a writer of filter records, so that tests
// can send programs of their own through the decoder.
#pragma once

#include <vector>

#include "fs/base.h"
#include "lz_stream_writer.h"

namespace zoq {
namespace filtertest {

using Bytes = std::vector<u8>;
using lztest::BitWriter;

// A number in the shortest form that holds it.
inline void putNumber(BitWriter& out, u32 v) {
  if (v < 16) {
    out.put(0, 2), out.put(v, 4);
  } else if (v < 256) {
    out.put(1, 2), out.put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    out.put(1, 2), out.put(0, 4), out.put(v & 0xFF, 8);
  } else if (v < 0x10000) {
    out.put(2, 2), out.put(v, 16);
  } else {
    out.put(3, 2), out.put(v >> 16, 16), out.put(v & 0xFFFF, 16);
  }
}

struct Arg {
  enum Kind { None, Reg, Imm, MemReg, MemRegBase, MemAbs, Jump } kind = None;
  u32 value = 0;  // register, immediate, or base
  u32 reg = 0;
};
inline Arg reg(u32 r) {
  return Arg{Arg::Reg, 0, r};
}
inline Arg imm(u32 v) {
  return Arg{Arg::Imm, v, 0};
}
inline Arg mem(u32 r) {
  return Arg{Arg::MemReg, 0, r};
}
inline Arg mem(u32 r, u32 base) {
  return Arg{Arg::MemRegBase, base, r};
}
inline Arg absMem(u32 base) {
  return Arg{Arg::MemAbs, base, 0};
}
// An absolute command index, sent as index + 256.
inline Arg to(u32 index) {
  return Arg{Arg::Jump, index + 256, 0};
}
// A raw jump immediate (the relative forms below 256).
inline Arg rawJump(u32 d) {
  return Arg{Arg::Jump, d, 0};
}

enum Op : u32 {
  MOV,
  CMP,
  ADD,
  SUB,
  JZ,
  JNZ,
  INC,
  DEC,
  JMP,
  XOR,
  AND,
  OR,
  TEST,
  JS,
  JNS,
  JB,
  JBE,
  JA,
  JAE,
  PUSH,
  POP,
  CALL,
  RET,
  NOT,
  SHL,
  SHR,
  SAR,
  NEG,
  PUSHA,
  POPA,
  PUSHF,
  POPF,
  MOVZX,
  MOVSX,
  XCHG,
  MUL,
  DIV,
  ADC,
  SBB,
  NOP
};

inline bool takesByteMode(u32 op) {
  switch (op) {
    case JZ:
    case JNZ:
    case JMP:
    case JS:
    case JNS:
    case JB:
    case JBE:
    case JA:
    case JAE:
    case PUSH:
    case POP:
    case CALL:
    case RET:
    case PUSHA:
    case POPA:
    case PUSHF:
    case POPF:
    case MOVZX:
    case MOVSX:
    case NOP:
      return false;
    default:
      return true;
  }
}

class Assembler {
 public:
  // Static data must come before the first instruction.
  void staticData(const Bytes& data) {
    begin();
    hasStatic = true;
    body.put(1, 1);
    putNumber(body, u32(data.size()) - 1);
    for (u8 b : data) body.putByte(b);
  }
  // Appends one instruction; returns its command index.
  u32 op(u32 opcode, Arg a = Arg(), Arg b = Arg(), bool byteMode = false) {
    start();
    if (opcode < 8)
      body.put(opcode, 4);
    else
      body.put(opcode + 24, 6);
    if (takesByteMode(opcode)) body.put(byteMode ? 1 : 0, 1);
    putArg(a, byteMode);
    putArg(b, byteMode);
    return count++;
  }
  u32 opb(u32 opcode, Arg a = Arg(), Arg b = Arg()) { return op(opcode, a, b, true); }
  // Index of the next instruction.
  u32 next() const { return count; }
  // The code: the check byte, then the bits (a partial last byte padded with 0).
  Bytes code() {
    start();
    Bytes c = body.bytes;
    u8 x = 0;
    for (size_t i = 1; i < c.size(); i++) x ^= c[i];
    c[0] = x;
    return c;
  }

  BitWriter body;

 private:
  void start() {
    begin();
    if (!hasStatic) body.put(0, 1), hasStatic = true;
  }
  // Room for the check byte.
  void begin() {
    if (body.bitCount == 0) body.put(0, 8);
  }
  void putArg(const Arg& a, bool byteMode) {
    switch (a.kind) {
      case Arg::None:
        break;
      case Arg::Reg:
        body.put(8 | a.reg, 4);
        break;
      case Arg::Imm:
      case Arg::Jump:
        body.put(0, 2);
        if (byteMode)
          body.put(a.value & 0xFF, 8);
        else
          putNumber(body, a.value);
        break;
      case Arg::MemReg:
        body.put(1, 2), body.put(0, 1), body.put(a.reg, 3);
        break;
      case Arg::MemRegBase:
        body.put(1, 2), body.put(2, 2), body.put(a.reg, 3);
        putNumber(body, a.value);
        break;
      case Arg::MemAbs:
        body.put(1, 2), body.put(3, 2);
        putNumber(body, a.value);
        break;
    }
  }

  bool hasStatic = false;
  u32 count = 0;
};

// A filter record: its first byte's flags and the fields behind them.
struct Record {
  bool hasNumber = false;  // 0x80: number follows (0 resets, n selects filter n - 1)
  u32 number = 0;
  bool farStart = false;  // 0x40
  u32 start = 0;
  bool hasSize = false;  // 0x20
  u32 blockSize = 0;
  std::vector<std::pair<int, u32>> regs;  // 0x10
  Bytes code;                             // sent when not empty (new filters)
  bool hasExtra = false;                  // 0x08
  Bytes extra;

  u8 firstByte() const {
    return u8((hasNumber ? 0x80 : 0) | (farStart ? 0x40 : 0) | (hasSize ? 0x20 : 0) |
              (regs.empty() ? 0 : 0x10) | (hasExtra ? 0x08 : 0));
  }
  Bytes body() const {
    BitWriter b;
    if (hasNumber) putNumber(b, number);
    putNumber(b, start);
    if (hasSize) putNumber(b, blockSize);
    if (!regs.empty()) {
      u32 mask = 0;
      for (auto& r : regs) mask |= 1u << r.first;
      b.put(mask, 7);
      for (int k = 0; k < 7; k++)
        for (auto& r : regs)
          if (r.first == k) putNumber(b, r.second);
    }
    if (!code.empty()) {
      putNumber(b, u32(code.size()));
      for (u8 c : code) b.putByte(c);
    }
    if (hasExtra) {
      putNumber(b, u32(extra.size()));
      for (u8 c : extra) b.putByte(c);
    }
    return b.bytes;
  }
};

// Symbol 257 and the record's framing in an LZ stream (the length form chosen by
// the body's length unless forced).
inline void putRecord(lztest::LzStreamWriter& w, u8 firstByte, const Bytes& body) {
  w.symbol(257);
  const size_t n = body.size();
  if (n >= 1 && n <= 6) {
    w.out.put((firstByte & 0xF8) | u8(n - 1), 8);
  } else if (n >= 7 && n < 7 + 256) {
    w.out.put((firstByte & 0xF8) | 6, 8);
    w.out.put(u32(n - 7), 8);
  } else {
    w.out.put((firstByte & 0xF8) | 7, 8);
    w.out.put(u32(n), 16);
  }
  for (u8 b : body) w.out.put(b, 8);
}
inline void putRecord(lztest::LzStreamWriter& w, const Record& r) {
  putRecord(w, r.firstByte(), r.body());
}

// An LZ stream whose every block of blockSize literals carries a new program
// (programs of its own, so none is disabled in advance) that jumps to itself:
// each run would spend the machine's whole budget. A disabled program leaves its
// block as it is, so w.data is what the stream decodes to when nothing stops it.
inline lztest::LzStreamWriter runawayPrograms(u32 programs, u32 blockSize) {
  lztest::LzStreamWriter w;
  w.tableBlock(lztest::flatLengths());
  for (u32 i = 0; i < programs; i++) {
    Assembler a;
    a.op(MOV, reg(0), imm(i));
    a.op(JMP, to(1));
    Record r;
    r.hasNumber = true, r.number = i + 1, r.hasSize = true, r.blockSize = blockSize;
    r.code = a.code();
    putRecord(w, r);
    for (u32 k = 0; k < blockSize; k++) w.literal(u8('a' + (i + k) % 26));
  }
  w.endOfEntry();
  return w;
}

}  // namespace filtertest
}  // namespace zoq
