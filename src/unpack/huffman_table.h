// HuffmanTable: a canonical prefix code built from 4-bit code lengths. Decoding
// compares the left-aligned 16-bit look-ahead with one limit per code length; a
// quick table over the first QuickBits bits answers short codes in one lookup and
// gives exactly the symbol and length the limit search would.
#pragma once

#include "fs/base.h"
#include "unpack/bit_reader.h"
#include "unpack/lz_tables.h"

namespace zoq {

class HuffmanTable {
 public:
  static constexpr int MaxSymbols = lz::MainSymbols;
  static constexpr int QuickBits = 10;

  // Starts as the table of an empty length list (every input decodes to 0).
  HuffmanTable() { build(nullptr, 0); }

  // lengths[0..count) are 0..15 (0: symbol absent; higher bits are ignored);
  // count <= MaxSymbols. Over- and under-subscribed sets are accepted: decoding
  // then yields symbol 0 for codes that map nowhere.
  void build(const u8* lengths, int count);

  // Decodes one symbol and consumes its code; Reader is a BitReader or a BitCursor.
  template <class Reader>
  u32 decodeSymbol(Reader& in) const {
    const u32 q = entryFor(in.peek16());
    in.skipBits(int(q & 15));
    return q >> 4;
  }
  // The symbol << 4 | code length of the code that starts the 16-bit look-ahead v,
  // without consuming it.
  u32 entryFor(u32 v) const {
    const u32 q = quick[v >> (16 - QuickBits)];
    if (__builtin_expect((q & 15) == 0, 0)) return searchLong(v & 0xFFFE);
    return q;
  }

  u32 symbolCount;
  // lengthLimit[L]: the first left-aligned 16-bit code value longer than L
  // (0xFFFF when all are shorter); non-decreasing.
  u32 lengthLimit[16];
  // firstIndex[L]: the place in sortedSymbols of the first symbol of length L.
  u32 firstIndex[16];
  // Symbols by length, then by value; unused slots hold 0.
  u16 sortedSymbols[MaxSymbols];
  // symbol << 4 | length for codes of at most QuickBits bits, 0 for longer ones.
  u16 quick[1 << QuickBits];

 private:
  // The limit search for codes longer than QuickBits: symbol << 4 | length.
  u32 searchLong(u32 v) const;
};

}  // namespace zoq
