// FilterProgram: a filter's byte code decoded once into commands whose operands
// point straight at their cells (a register, the command's own immediate, or a
// register plus displacement into the machine's memory), plus the program's static
// data. Code with a wrong check byte becomes a program that only returns, and the
// seven standard programs become one built-in command. Only a lack of memory
// leaves a program without commands, which the machine runs as one that fails.
#pragma once

#include "fs/base.h"
#include "fs/growable_array.h"
#include "unpack/standard_filter_ids.h"

namespace zoq {

// Opcodes of the filter machine; Builtin is never decoded from code.
enum FilterOp : u8 {
  OpMov,
  OpCmp,
  OpAdd,
  OpSub,
  OpJz,
  OpJnz,
  OpInc,
  OpDec,
  OpJmp,
  OpXor,
  OpAnd,
  OpOr,
  OpTest,
  OpJs,
  OpJns,
  OpJb,
  OpJbe,
  OpJa,
  OpJae,
  OpPush,
  OpPop,
  OpCall,
  OpRet,
  OpNot,
  OpShl,
  OpShr,
  OpSar,
  OpNeg,
  OpPusha,
  OpPopa,
  OpPushf,
  OpPopf,
  OpMovzx,
  OpMovsx,
  OpXchg,
  OpMul,
  OpDiv,
  OpAdc,
  OpSbb,
  OpNop,
  OpBuiltin,
  FilterOpCount
};

enum class OperandKind : u8 { Reg = 0, Imm = 1, Mem = 2, None = 3 };

struct FilterOperand {
  OperandKind kind;
  // Register number, immediate value, or 0.
  u32 data;
  // Displacement of a Mem operand.
  u32 base;
  // Reg and Mem with a register: the register; otherwise this operand's own data.
  u32* target;
};

struct FilterCommand {
  u8 opcode;
  bool byteMode;
  FilterOperand op1;
  FilterOperand op2;
};

struct FilterProgram {
  // Once parsed the last command is a return (empty only when memory ran out).
  GrowableArray<FilterCommand> commands;
  GrowableArray<u8> staticData;
  // The standard filter the code was recognised as, or None.
  StandardFilter standard = StandardFilter::None;

  // Makes the program a single return (what a program is before its code is read).
  void makeEmpty();
  // Turns the first command into a return: the program does nothing from now on.
  void disable();
};

// The properties of each opcode the decoder needs.
struct FilterOpInfo {
  u8 operands;    // 0, 1 or 2
  bool byteMode;  // may run on bytes
  bool jump;      // a jump or call whose immediate target is a command index
};
extern const FilterOpInfo FilterOps[FilterOpCount];

// Decodes length bytes of code (at most FilterBitReader::MaxBytes of them are
// read; bits past them read as zeros) into program, whose operands of kind Reg
// point into registers[0..7]. False when memory ran out (a stop).
bool parseProgram(const u8* code, u32 length, u32* registers, FilterProgram& program);

}  // namespace zoq
