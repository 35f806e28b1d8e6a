// Packed LZ streams made by hand for the decoder tests, written from the format's
// rules (canonical codes, table blocks, symbols and their extra bits, end codes)
// with slot tables of their own, so that a misreading in the decoder's tables does
// not round-trip. The writer also keeps the bytes the stream stands for.
#pragma once

#include <assert.h>

#include <vector>

#include "fs/base.h"

namespace zoq {
namespace lztest {

using Bytes = std::vector<u8>;

// Bits most significant first, as the decoder reads them.
class BitWriter {
 public:
  void put(u32 value, int n) {
    for (int i = n - 1; i >= 0; i--) {
      if (bitCount % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= u8(0x80 >> (bitCount % 8));
      bitCount++;
    }
  }
  void alignToByte() {
    while (bitCount % 8 != 0) put(0, 1);
  }
  void putByte(u8 b) { put(b, 8); }

  Bytes bytes;
  long bitCount = 0;
};

struct Code {
  u32 bits = 0;
  int length = 0;
};

// The canonical code: shorter codes first, within a length by symbol value.
inline std::vector<Code> canonicalCodes(const u8* lengths, int count) {
  int perLength[16] = {};
  for (int i = 0; i < count; i++) perLength[lengths[i]]++;
  perLength[0] = 0;
  u32 next[16] = {};
  u32 code = 0;
  for (int L = 1; L < 16; L++) {
    code = (code + u32(perLength[L - 1])) << 1;
    next[L] = code;
  }
  std::vector<Code> codes;
  codes.resize(size_t(count));
  for (int i = 0; i < count; i++)
    if (lengths[i] != 0) codes[size_t(i)] = Code{next[lengths[i]]++, lengths[i]};
  return codes;
}

// The slot tables, as the format lists them.
struct Slot {
  u32 base;
  int bits;
};
inline std::vector<Slot> lengthSlots() {
  std::vector<Slot> s;
  const u32 bases[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                         24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
  for (int i = 0; i < 28; i++) s.push_back({bases[i], i < 8 ? 0 : (i - 4) / 4});
  return s;
}
inline std::vector<Slot> distanceSlots() {
  const int perBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  std::vector<Slot> s;
  u32 base = 0;
  for (int bits = 0; bits < 19; bits++)
    for (int k = 0; k < perBits[bits]; k++) {
      s.push_back({base, bits});
      base += 1u << bits;
    }
  return s;
}
inline int slotOf(const std::vector<Slot>& slots, u32 value) {
  for (size_t i = 0; i < slots.size(); i++)
    if (value >= slots[i].base && value - slots[i].base < (1u << slots[i].bits)) return int(i);
  assert(false);
  return 0;
}

constexpr int MainCount = 299, DistanceCount = 60, LowCount = 17, RepeatCount = 28, AllLengths = 404;

// Code lengths for all four alphabets: the same length for every symbol of one.
inline std::vector<u8> flatLengths(int mainLen = 9, int distLen = 6, int lowLen = 5, int repLen = 5) {
  std::vector<u8> l;
  l.insert(l.end(), MainCount, u8(mainLen));
  l.insert(l.end(), DistanceCount, u8(distLen));
  l.insert(l.end(), LowCount, u8(lowLen));
  l.insert(l.end(), RepeatCount, u8(repLen));
  return l;
}

class LzStreamWriter {
 public:
  // A table block: header at a byte boundary (LZ; bit 14 = delta to the previous
  // lengths), the code-length code with every symbol at length 5, then the 404
  // lengths as plain symbols (length - base) mod 16.
  void tableBlock(const std::vector<u8>& lengths, bool delta = false) {
    out.alignToByte();
    out.put(0, 1);
    out.put(delta ? 1 : 0, 1);
    for (int i = 0; i < 20; i++) out.put(5, 4);
    const u8 five[20] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    const std::vector<Code> cl = canonicalCodes(five, 20);
    for (int i = 0; i < AllLengths; i++) {
      const u8 base = delta ? previous[size_t(i)] : 0;
      const u32 s = u32(lengths[size_t(i)] - base) & 15;
      out.put(cl[s].bits, cl[s].length);
    }
    useLengths(lengths);
  }
  // After a table block written by other means.
  void useLengths(const std::vector<u8>& lengths) {
    previous = lengths;
    mainCodes = canonicalCodes(lengths.data(), MainCount);
    distCodes = canonicalCodes(lengths.data() + 299, DistanceCount);
    lowCodes = canonicalCodes(lengths.data() + 359, LowCount);
    repCodes = canonicalCodes(lengths.data() + 376, RepeatCount);
    savedLow = 0;
    lowRepeat = 0;
  }

  void symbol(u32 s) { put(mainCodes, s); }
  void literal(u8 b) {
    symbol(b);
    data.push_back(b);
  }
  void literals(const char* text) {
    while (*text) literal(u8(*text++));
  }

  // Symbols 271..298 with the distance. useLowRepeat sends low-distance symbol 16
  // (the low bits must then equal the saved ones).
  void match(u32 length, u32 distance, bool useLowRepeat = false) {
    u32 coded = length - (distance >= 0x2000 ? 1 : 0) - (distance >= 0x40000 ? 1 : 0);
    const int ls = slotOf(lengthSlots(), coded - 3);
    symbol(271 + u32(ls));
    out.put(coded - 3 - lengthSlots()[size_t(ls)].base, lengthSlots()[size_t(ls)].bits);
    const std::vector<Slot> ds = distanceSlots();
    const int d = slotOf(ds, distance - 1);
    put(distCodes, u32(d));
    const u32 extra = distance - 1 - ds[size_t(d)].base;
    const int bits = ds[size_t(d)].bits;
    if (d < 10) {
      out.put(extra, bits);
    } else {
      if (bits > 4) out.put(extra >> 4, bits - 4);
      const u32 low = extra & 15;
      if (lowRepeat > 0) {
        assert(low == savedLow);
        lowRepeat--;
      } else if (useLowRepeat) {
        assert(low == savedLow);
        put(lowCodes, 16);
        lowRepeat = 15;
      } else {
        put(lowCodes, low);
        savedLow = low;
      }
    }
    pushDistance(distance);
    copy(length, distance);
  }
  // Symbols 263..270: length 2.
  void shortMatch(u32 distance) {
    const u32 bases[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    const int bits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    int i = 7;
    while (distance - 1 < bases[i]) i--;
    symbol(263 + u32(i));
    out.put(distance - 1 - bases[i], bits[i]);
    pushDistance(distance);
    copy(2, distance);
  }
  // Symbols 259..262: the k-th recent distance with a length of the repeat alphabet.
  void recentMatch(int k, u32 length) {
    const u32 distance = recent[k];
    for (int j = k; j > 0; j--) recent[j] = recent[j - 1];
    recent[0] = distance;
    symbol(259 + u32(k));
    const int ls = slotOf(lengthSlots(), length - 2);
    put(repCodes, u32(ls));
    out.put(length - 2 - lengthSlots()[size_t(ls)].base, lengthSlots()[size_t(ls)].bits);
    copy(length, distance);
  }
  // Symbol 258.
  void repeatLastMatch() {
    symbol(258);
    if (lastLength != 0) copy(lastLength, lastDistance, false);
  }
  // Symbol 256, then a new table block.
  void newTables(const std::vector<u8>& lengths, bool delta = false) {
    symbol(256);
    out.put(1, 1);
    tableBlock(lengths, delta);
  }
  // Symbol 256 with the end-of-entry bits.
  void endOfEntry(bool newTablesNext = false) {
    symbol(256);
    out.put(0, 1);
    out.put(newTablesNext ? 1 : 0, 1);
  }
  // The packed bytes so far (a partial byte padded with zeros).
  Bytes bytes() const { return out.bytes; }
  // The next solid entry: the bytes so far become history that matches may reach.
  void moveDataToHistory() {
    history.insert(history.end(), data.begin(), data.end());
    out = BitWriter();
    data.clear();
  }

  BitWriter out;
  // The bytes the stream stands for, and those of earlier solid entries; a match
  // reaching before all of them reads zeros.
  Bytes data;
  Bytes history;
  u32 recent[4] = {};
  u32 lastDistance = 0, lastLength = 0;

 private:
  void put(const std::vector<Code>& codes, u32 s) {
    assert(codes[s].length > 0);
    out.put(codes[s].bits, codes[s].length);
  }
  void pushDistance(u32 distance) {
    recent[3] = recent[2], recent[2] = recent[1], recent[1] = recent[0], recent[0] = distance;
  }
  void copy(u32 length, u32 distance, bool remember = true) {
    if (remember) lastDistance = distance, lastLength = length;
    for (u32 i = 0; i < length; i++) {
      const long long from = (long long)(history.size() + data.size()) - distance;
      u8 b = 0;
      // Distance 0 leaves the byte as the (cleared) window holds it.
      if (from >= 0 && distance != 0) {
        b = size_t(from) < history.size() ? history[size_t(from)] : data[size_t(from) - history.size()];
      }
      data.push_back(b);
    }
  }

  std::vector<u8> previous = std::vector<u8>(AllLengths, 0);
  std::vector<Code> mainCodes, distCodes, lowCodes, repCodes;
  u32 savedLow = 0;
  int lowRepeat = 0;
};

}  // namespace lztest
}  // namespace zoq
