// LzBlockCoder: turns parsed tokens into the packed LZ stream of one entry: table
// blocks (code lengths limited to 15 bits, sent as deltas to the previous tables when
// that is shorter), Huffman-coded symbols with their extra bits, the low-distance
// repeat code, block ends and the end-of-entry code. It keeps the decoder's state
// across blocks and solid entries so that every code it sends decodes to its token.
#pragma once

#include <vector>

#include "pack/bit_writer.h"
#include "pack/lz_token.h"

namespace zoq {

// Code lengths of one table block, in bits per symbol; prices for the parsers.
struct LzCodeLengths {
  u8 all[lz::TableLengthCount];
  const u8* main() const { return all + lz::MainLengthsAt; }
  const u8* distance() const { return all + lz::DistanceLengthsAt; }
  const u8* lowDistance() const { return all + lz::LowDistanceLengthsAt; }
  const u8* repeatLength() const { return all + lz::RepeatLengthLengthsAt; }
};

// Symbol counts of a run of tokens (one per table entry) and the plain extra bits.
struct LzSymbolStats {
  u32 freq[lz::TableLengthCount];
  u64 extraBits;
  void clear();
  void add(const LzSymbolStats& other);
  // Estimated size in bits with a code fitted to these counts (entropy, plus extra bits).
  double estimateBits() const;
};

class LzBlockCoder {
 public:
  LzBlockCoder();
  // A non-solid entry forgets everything; a solid one continues tables and state.
  void startEntry(bool solid);
  // Codes tokens as one table block (or, at the start of a solid entry, with the
  // tables of the previous entry when that is cheaper).
  void writeBlock(const LzToken* tokens, size_t count, BitWriter& out);
  // Ends the entry: end code, padding to a byte boundary.
  void finishEntry(BitWriter& out);
  // Ends the LZ part before a PPM block: the block in force gets the new-tables code
  // and the PPM block header starts at the next byte boundary. The decoder keeps its
  // previous lengths and match memory meanwhile, so the table block that follows the
  // PPM part is still sent as deltas and matches go on from the same distances.
  void endBeforePpm(BitWriter& out);

  // Counts of the symbols that tokens would be sent with from state `from`.
  static void countSymbols(const LzToken* tokens, size_t count, LzMatchState from, LzSymbolStats& stats);
  // Fits code lengths to counts as writeBlock does.
  static void fitLengths(const LzSymbolStats& stats, LzCodeLengths& out);
  // Where filter-record tokens find their bytes (the first byte, the length and the
  // body, as made by FilterRecordWriter); the vector may grow between calls.
  void setRecordBytes(const std::vector<u8>* bytes) { records = bytes; }

 private:
  struct Coded {
    u16 main;
    u8 lengthBits;
    u8 second;  // distance slot or repeat-length slot, 0xFF for none
    u8 distBits;
    u8 low;  // low-distance symbol, 0xFF for none
    u32 lengthExtra;
    u32 distExtra;
  };
  static void symbolize(const LzToken* tokens, size_t count, LzMatchState& st, u32& savedLow, Coded* out);
  static void planLowBits(Coded* coded, size_t count, u32& savedLow);
  static void count(const Coded* coded, size_t count, LzSymbolStats& stats);
  u64 codedBits(const Coded* coded, size_t count) const;
  void writeHeader(BitWriter& out, const LzCodeLengths& next);
  void writeSymbols(const Coded* coded, size_t count, BitWriter& out) const;
  void writeRecord(u32 at, BitWriter& out) const;
  void putSymbol(BitWriter& out, int at, u32 symbol) const {
    out.put(codes[at + symbol], lengths.all[at + symbol]);
  }
  void useLengths(const LzCodeLengths& next);

  LzMatchState state;
  u32 savedLowBits = 0;
  bool haveTables = false;  // the decoder holds tables valid for the next symbols
  bool blockOpen = false;   // symbols were sent since the last header; an end code is due
  LzCodeLengths lengths;    // tables in force, and the decoder's previousLengths
  u16 codes[lz::TableLengthCount];
  std::vector<Coded> scratch;
  const std::vector<u8>* records = nullptr;
};

}  // namespace zoq
