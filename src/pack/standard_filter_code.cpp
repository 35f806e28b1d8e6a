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

}  // namespace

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
