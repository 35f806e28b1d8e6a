// HuffmanTable: a canonical prefix code built from 4-bit code lengths. Decoding
// compares the left-aligned 16-bit look-ahead with one limit per code length; a
// quick table over the first QuickBits bits answers short codes in one lookup and
// gives exactly the symbol and length the limit search would. An entry also carries
// the number of plain bits that follow the symbol's code, when the table is given
// them, so that a decoder can take a code and its bits with one shift.
#pragma once

#include "fs/base.h"
#include "unpack/bit_reader.h"
#include "unpack/lz_tables.h"

namespace zoq {

class HuffmanTable {
 public:
  static constexpr int MaxSymbols = lz::MainSymbols;
  static constexpr int QuickBits = 10;

  // An entry: symbol << SymbolShift | plain bits << ExtraShift | code length.
  static constexpr int ExtraShift = 4, SymbolShift = 9;

  // Starts as the table of an empty length list (every input decodes to 0).
  HuffmanTable() { build(nullptr, 0); }

  // lengths[0..count) are 0..15 (0: symbol absent; higher bits are ignored);
  // count <= MaxSymbols. Over- and under-subscribed sets are accepted: decoding
  // then yields symbol 0 for codes that map nowhere. extraBits, when given, has
  // count entries of 0..16 and must outlive the table.
  void build(const u8* lengths, int count, const u8* extraBits = nullptr);

  // Decodes one symbol and consumes its code; Reader is a BitReader or a BitCursor.
  template <class Reader>
  u32 decodeSymbol(Reader& in) const {
    const u32 q = entryFor(in.peek16());
    in.skipBits(int(q & 15));
    return q >> SymbolShift;
  }
  // The entry of the code that starts the 16-bit look-ahead v, without consuming it.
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
  // Entries for codes of at most QuickBits bits, 0 for longer ones.
  u32 quick[1 << QuickBits];
  // Plain bits per symbol, or null for none.
  const u8* extraBits;

 private:
  // The limit search for codes longer than QuickBits: their entry.
  u32 searchLong(u32 v) const;
  u32 entry(u32 symbol, u32 length) const {
    const u32 extra = extraBits != nullptr ? extraBits[symbol] : 0;
    return (symbol << SymbolShift) | (extra << ExtraShift) | length;
  }
};

}  // namespace zoq
