// BitWriter: packs bits most-significant first into a growing byte buffer, the order
// in which the decoder's bit reader takes them.
#pragma once

#include <vector>

#include "fs/base.h"

namespace zoq {

class BitWriter {
 public:
  // Appends the low `count` bits of value (count 0..25), highest first.
  void put(u32 value, int count) {
    acc = (acc << count) | (value & ((u32(1) << count) - 1));
    accBits += count;
    while (accBits >= 8) {
      accBits -= 8;
      bytes.push_back(u8(acc >> accBits));
    }
  }
  // Pads with zero bits to the next byte boundary.
  void alignToByte() {
    if (accBits > 0) put(0, 8 - accBits);
  }
  u64 bitCount() const { return u64(bytes.size()) * 8 + u64(accBits); }
  // Whole bytes written so far; a partial byte stays behind.
  const u8* data() const { return bytes.data(); }
  size_t size() const { return bytes.size(); }
  // Drops the whole bytes (after they were handed on), keeping a partial byte.
  void dropBytes() { bytes.clear(); }
  void clear() {
    bytes.clear();
    acc = 0;
    accBits = 0;
  }

 private:
  std::vector<u8> bytes;
  u64 acc = 0;
  int accBits = 0;
};

}  // namespace zoq
