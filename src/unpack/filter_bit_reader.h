// FilterBitReader: reads filter records and filter code most significant bit first,
// like the packed stream, over bytes held in memory. Only the first MaxBytes of a
// record count; reads past the bytes it holds yield zero bits, so no record, however
// it is cut or forged, makes a read leave its bytes. Also the variable-length
// numbers of records and code (readNumber).
#pragma once

#include "fs/base.h"

namespace zoq {

class FilterBitReader {
 public:
  // A longer record is cut to its first MaxBytes bytes.
  static constexpr u32 MaxBytes = 0x8000;

  // data must outlive the reader.
  FilterBitReader(const u8* data, u32 size) : bytes(data), count(size < MaxBytes ? size : MaxBytes) {}

  // The next 16 bits, not consumed.
  u32 peek16() const {
    const u32 v = (byteAt(bytePos) << 16) | (byteAt(bytePos + 1) << 8) | byteAt(bytePos + 2);
    return (v >> (8 - bitPos)) & 0xFFFF;
  }
  void skipBits(u32 n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // n = 0..16 bits as a number.
  u32 readBits(u32 n) {
    const u32 v = peek16() >> (16 - n);
    skipBits(n);
    return v;
  }
  u8 readByte() { return u8(readBits(8)); }

  // Bytes held (the record's length, cut at MaxBytes).
  u32 size() const { return count; }

  // Position of the next bit; bytePos may pass size().
  u32 bytePos = 0;
  u32 bitPos = 0;

 private:
  u32 byteAt(u32 i) const { return i < count ? bytes[i] : 0; }

  const u8* bytes;
  u32 count;
};

// A variable-length number: two bits tell its form: 00 a 4-bit value; 01 an 8-bit
// value, or when its top four bits are 0 a value -256..-1 from 8 bits; 10 a 16-bit
// value; 11 a 32-bit value.
u32 readNumber(FilterBitReader& in);

}  // namespace zoq
