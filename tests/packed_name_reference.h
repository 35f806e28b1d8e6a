// The decoding rule of the packed Unicode name form, written out plainly for the
// tests of the writer side: what a reader must get back from the encoder's bytes.
// Reads past the end of either input count as zero bytes.
#pragma once

#include <string>
#include <vector>

#include "fs/base.h"

namespace zoq {

inline std::u16string decodePackedReference(const std::vector<u8>& oem, const std::vector<u8>& e,
                                            size_t capacity = 1024) {
  auto E = [&](size_t i) -> u32 { return i < e.size() ? e[i] : 0; };
  auto N = [&](size_t j) -> u32 { return j < oem.size() ? oem[j] : 0; };
  std::u16string out;
  if (e.empty()) return out;
  const u32 high = E(0);
  size_t i = 1;
  u32 flags = 0;
  int bits = 0;
  while (i < e.size() && out.size() < capacity) {
    if (bits == 0) {
      flags = E(i++);
      bits = 8;
    }
    switch (flags >> 6) {
      case 0:
        out.push_back(char16_t(E(i++)));
        break;
      case 1:
        out.push_back(char16_t(E(i++) + 256 * high));
        break;
      case 2:
        out.push_back(char16_t(E(i) + 256 * E(i + 1)));
        i += 2;
        break;
      default: {
        const u32 length = E(i++);
        if (length & 0x80) {
          const u32 c = E(i++);
          for (u32 k = 0; k < (length & 0x7F) + 2 && out.size() < capacity; k++)
            out.push_back(char16_t(((N(out.size()) + c) & 0xFF) + 256 * high));
        } else {
          for (u32 k = 0; k < length + 2 && out.size() < capacity; k++)
            out.push_back(char16_t(N(out.size())));
        }
      }
    }
    flags = (flags << 2) & 0xFF;
    bits -= 2;
  }
  if (out.size() >= capacity) out.resize(capacity - 1);
  return out;
}

}  // namespace zoq
