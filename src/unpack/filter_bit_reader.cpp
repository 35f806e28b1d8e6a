/*
 * Decodes the variable-length numbers of filter records and code: it peeks 16 bits, picks the form
 * from the top two and skips only the bits that form uses.
 */
#include "unpack/filter_bit_reader.h"

namespace zoq {

u32 readNumber(FilterBitReader& in) {
  const u32 v = in.peek16();
  switch (v & 0xC000) {
    case 0x0000:
      in.skipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      if ((v & 0x3C00) != 0) {
        in.skipBits(10);
        return (v >> 6) & 0xFF;
      }
      in.skipBits(14);
      // Prefix 01, four zero bits, then 0x05 give 0xFFFFFF05, which is -251.
      return 0xFFFFFF00u | ((v >> 2) & 0xFF);
    case 0x8000:
      in.skipBits(2);
      return in.readBits(16);
    default: {
      in.skipBits(2);
      const u32 high = in.readBits(16);
      return (high << 16) | in.readBits(16);
    }
  }
}

}  // namespace zoq
