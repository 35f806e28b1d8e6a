// The seven standard filter programs as both sides see them: a program whose byte
// code has one of these lengths and CRC-32 values (and a right check byte) is run
// natively instead of being interpreted. The writer sends code that matches a row;
// the reader recognises it here.
#pragma once

#include "fs/base.h"

namespace zoq {

enum class StandardFilter : u32 {
  None = 0,
  X86Call = 1,
  X86CallJump = 2,
  ItaniumBranch = 3,
  RgbImage = 4,
  Audio = 5,
  Delta = 6,
  CaseText = 7,
};

struct StandardFilterId {
  u32 codeLength;
  u32 codeCrc;  // CRC-32 of the whole code, check byte included
  StandardFilter type;
};

// In the order recognition tries them; the first match wins.
inline constexpr StandardFilterId StandardFilterIds[] = {
    {53, 0xAD576887, StandardFilter::X86Call},        {57, 0x3CD7E57E, StandardFilter::X86CallJump},
    {120, 0x3769893F, StandardFilter::ItaniumBranch}, {29, 0x0E06077D, StandardFilter::Delta},
    {149, 0x1C2C5DC8, StandardFilter::RgbImage},      {216, 0xBC85E701, StandardFilter::Audio},
    {40, 0x46B9C560, StandardFilter::CaseText},
};

// Blocks the standard filters transform: the x86 and Itanium filters work in place
// on blocks shorter than MaxInPlaceBlock; the others write their output after the
// block and take blocks shorter than MaxBlockWithOutput. Longer blocks pass
// unchanged.
constexpr u32 MaxInPlaceBlock = 0x3C000;
constexpr u32 MaxBlockWithOutput = 0x1E000;

// The identification row of a type, or null for None.
const StandardFilterId* standardFilterId(StandardFilter type);

// Byte 0 of any filter code is a check byte: the XOR of bytes 1..length-1. Code
// whose check byte is wrong is neither recognised nor run.
u8 filterCodeCheckByte(const u8* code, u32 length);
bool filterCodeChecks(const u8* code, u32 length);

// The standard filter that code stands for (it must pass the check byte first), or
// None.
StandardFilter recogniseStandardFilter(const u8* code, u32 length);

}  // namespace zoq
