// The code is a fixed filler with four free bytes; byte 0 is the XOR of the rest.
// The CRC-32 of the whole is an affine function over GF(2) of the 32 free bits
// (the check byte being linear in them too), so the free bits that give the wanted
// CRC solve a 32 x 32 linear system. Should the system be singular for one choice
// of free bytes, the next position is tried.
#include "pack/standard_filter_code.h"

#include <string.h>

#include "crypt/crc32.h"

namespace zoq {

namespace {

// Fills code for free bits x at free byte position at.
void fill(u8* code, u32 length, u32 at, u32 x) {
  for (u32 i = 1; i < length; i++) code[i] = u8(0x5A ^ (i * 29));
  for (u32 k = 0; k < 4; k++) code[at + k] = u8(x >> (8 * k));
  code[0] = filterCodeCheckByte(code, length);
}

// Solves M x = y over GF(2), M given by its 32 columns; false when M is singular.
bool solve(const u32 columns[32], u32 y, u32* x) {
  // Row-reduce the augmented columns: rows are the 32 output bits.
  u32 rows[32];
  u32 rhs = 0;
  for (u32 r = 0; r < 32; r++) {
    rows[r] = 0;
    for (u32 c = 0; c < 32; c++) rows[r] |= ((columns[c] >> r) & 1) << c;
    rhs |= ((y >> r) & 1) << r;
  }
  for (u32 c = 0; c < 32; c++) {
    u32 pivot = c;
    while (pivot < 32 && !((rows[pivot] >> c) & 1)) pivot++;
    if (pivot == 32) return false;
    if (pivot != c) {
      const u32 t = rows[c];
      rows[c] = rows[pivot], rows[pivot] = t;
      const u32 bc = (rhs >> c) & 1, bp = (rhs >> pivot) & 1;
      rhs = (rhs & ~((1u << c) | (1u << pivot))) | (bp << c) | (bc << pivot);
    }
    for (u32 r = 0; r < 32; r++)
      if (r != c && ((rows[r] >> c) & 1)) {
        rows[r] ^= rows[c];
        rhs ^= ((rhs >> c) & 1) << r;
      }
  }
  *x = rhs;
  return true;
}

// Assembled from this listing (R0 just past the byte tested, R1 past the last
// opcode position, R3 the operand, R5 its position):
//     AND R6, 0xFFFFFF        CMP R4, 5               JB end
//     CMP R4, 0x3C000         JAE end                 MOV R1, R4
//     SUB R1, 4               MOV byte [R4], 0xE8     MOV R0, 0
//   scan:
//     INC R0                  CMP byte [R0-1], 0xE8
//     (with jumps: JZ found   CMP byte [R0-1], 0xE9)
//     JNZ scan
//   found:
//     CMP R0, R1              JA end                  MOV R3, [R0]
//     MOV R5, R0              ADD R5, R6              TEST R3, 0x80000000
//     JNZ negative            CMP R3, 0x1000000       JAE next
//     SUB R3, R5              MOV [R0], R3            JMP next
//   negative:
//     ADD R5, R3              TEST R5, 0x80000000     JNZ next
//     ADD R3, 0x1000000       MOV [R0], R3
//   next:
//     ADD R0, 4               JMP scan
//   end: (the return the reader appends)
// The E8 written behind the block stops the scan without a bound test per byte.
const u8 FarCallCode[] = {
    0x64, 0x44, 0xE3, 0x00, 0xFF, 0xFF, 0xFF, 0x16, 0x02, 0xCE, 0x40, 0x23, 0xE2, 0xC3, 0x00, 0x03, 0xC0,
    0x00, 0xA8, 0x80, 0x47, 0xC1, 0x38, 0x69, 0x04, 0x0A, 0x87, 0x40, 0x20, 0x01, 0x90, 0x36, 0x08, 0x7F,
    0x9D, 0x0A, 0x40, 0x21, 0x22, 0x89, 0xA4, 0x80, 0x47, 0xC1, 0x68, 0x03, 0x60, 0x9B, 0xD2, 0x2C, 0xE0,
    0x00, 0x00, 0x00, 0x14, 0x80, 0x46, 0x05, 0x66, 0x02, 0x00, 0x00, 0x01, 0x51, 0x00, 0x8E, 0x9A, 0xF4,
    0x08, 0x5C, 0x04, 0x02, 0x3A, 0x4D, 0xB9, 0x1A, 0x70, 0x00, 0x00, 0x00, 0x0A, 0x40, 0x23, 0xA4, 0xB3,
    0x01, 0x00, 0x00, 0x00, 0x02, 0x16, 0x48, 0x04, 0x80, 0x80, 0x42, 0x40,
};
const u8 FarCallJumpCode[] = {
    0x11, 0x44, 0xE3, 0x00, 0xFF, 0xFF, 0xFF, 0x16, 0x02, 0xCE, 0x40, 0x24, 0x22, 0xC3, 0x00,
    0x03, 0xC0, 0x00, 0xA8, 0x80, 0x48, 0x41, 0x38, 0x69, 0x04, 0x0A, 0x87, 0x40, 0x20, 0x01,
    0x90, 0x36, 0x08, 0x7F, 0x9D, 0x08, 0x40, 0x21, 0xC3, 0x60, 0x87, 0xF9, 0xD2, 0xA4, 0x02,
    0x12, 0x28, 0x9A, 0x48, 0x04, 0x84, 0x16, 0x80, 0x36, 0x09, 0xBD, 0x22, 0xCE, 0x00, 0x00,
    0x00, 0x01, 0x48, 0x04, 0x68, 0x56, 0x60, 0x20, 0x00, 0x00, 0x15, 0x10, 0x08, 0xF9, 0xAF,
    0x40, 0x85, 0xC0, 0x40, 0x23, 0xE4, 0xDB, 0x91, 0xA7, 0x00, 0x00, 0x00, 0x00, 0xA4, 0x02,
    0x3E, 0x4B, 0x30, 0x10, 0x00, 0x00, 0x00, 0x21, 0x64, 0x80, 0x48, 0x08, 0x04, 0x24,
};

static_assert(sizeof(FarCallJumpCode) <= MaxStandardFilterCode &&
                  sizeof(FarCallCode) <= MaxStandardFilterCode,
              "a record's code buffer holds the far programs");

}  // namespace

u32 farX86Code(bool jumps, u8* code) {
  const u8* from = jumps ? FarCallJumpCode : FarCallCode;
  const u32 length = jumps ? u32(sizeof(FarCallJumpCode)) : u32(sizeof(FarCallCode));
  memcpy(code, from, length);
  return length;
}

u32 makeStandardFilterCode(StandardFilter type, u8* code) {
  const StandardFilterId* id = standardFilterId(type);
  if (id == nullptr) return 0;
  const u32 length = id->codeLength;
  for (u32 at = length - 4; at >= 1; at--) {
    fill(code, length, at, 0);
    const u32 base = crc32(code, length);
    u32 columns[32];
    for (u32 b = 0; b < 32; b++) {
      fill(code, length, at, 1u << b);
      columns[b] = crc32(code, length) ^ base;
    }
    u32 x;
    if (!solve(columns, id->codeCrc ^ base, &x)) continue;
    fill(code, length, at, x);
    if (crc32(code, length) == id->codeCrc) return length;
  }
  return 0;
}

}  // namespace zoq
