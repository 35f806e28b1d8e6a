// The order of a match's fields on the wire follows the decoder's reads: main symbol,
// then for lengths 271..298 the length's extra bits, the distance slot, the plain
// distance bits and the low-distance symbol; for 259..262 the repeat-length slot and
// its extra bits; for 263..270 the short distance's extra bits.
#include "pack/lz_block_coder.h"

#include <math.h>
#include <string.h>

#include "pack/huffman_code_builder.h"

namespace zoq {

namespace {

// Marks a field that the symbol does not send.
constexpr u8 None = 0xFF;
constexpr u8 Implied = 0xFE;  // low bits the decoder takes from savedLowBits unasked

// One code-length symbol with its extra run bits.
struct LengthCode {
  u8 symbol;
  u8 extraBits;
  u8 extraValue;
};

// Code-length symbols for one table, their frequencies and code, and the estimated header bits.
struct CodeLengthPlan {
  LengthCode items[lz::TableLengthCount];
  int count = 0;
  u32 freq[lz::CodeLengthSymbols] = {};
  u8 lengths[lz::CodeLengthSymbols] = {};
  u64 bits = 0;
};

// Codes next as differences from base modulo 16; a zero base gives plain lengths. Runs of zeros,
// or repeats of the previous entry, of 3 to 138 entries become run symbols, short up to 10
// entries.
void planCodeLengths(const u8* next, const u8* base, CodeLengthPlan& plan) {
  const int n = lz::TableLengthCount;
  int i = 0;
  while (i < n) {
    const u8 cur = next[i];
    int run = 1;
    // A repeat run counts entries equal to the previous one starting at i, so the previous entry
    // itself is not part of it.
    if (cur == 0 || (i > 0 && cur == next[i - 1])) {
      const u8 value = cur == 0 ? 0 : next[i - 1];
      run = 0;
      while (i + run < n && run < 138 && next[i + run] == value) run++;
      if (run >= 3) {
        const bool shortRun = run <= 10;
        u8 symbol = cur == 0 ? u8(shortRun ? lz::SymZerosShort : lz::SymZerosLong)
                             : u8(shortRun ? lz::SymRepeatPrevShort : lz::SymRepeatPrevLong);
        plan.items[plan.count++] = LengthCode{symbol, u8(shortRun ? lz::RunShortBits : lz::RunLongBits),
                                              u8(run - (shortRun ? lz::RunShortBase : lz::RunLongBase))};
        i += run;
        continue;
      }
    }
    // The difference wraps: length 3 against base 5 gives symbol 14.
    plan.items[plan.count++] = LengthCode{u8((cur - base[i]) & 15), 0, 0};
    i++;
  }
  for (int k = 0; k < plan.count; k++) plan.freq[plan.items[k].symbol]++;
  buildCodeLengths(plan.freq, lz::CodeLengthSymbols, lz::MaxCodeLength, plan.lengths);
  // Two bits for the block type and the delta flag, as writeHeader sends them.
  u64 bits = 2;
  // Costs the code-length code's own lengths the way writeHeader writes them: eight bits for a
  // zero-run escape or an escaped length, four for a plain length.
  for (int k = 0; k < lz::CodeLengthSymbols;) {
    int zeros = 0;
    while (k + zeros < lz::CodeLengthSymbols && plan.lengths[k + zeros] == 0 && zeros < 17) zeros++;
    if (zeros >= 3) {
      bits += 8;
      k += zeros;
    } else {
      bits += plan.lengths[k] == lz::CodeLengthEscape ? 8 : 4;
      k++;
    }
  }
  // Each item costs its code length plus its extra bits.
  for (int k = 0; k < plan.count; k++) bits += plan.lengths[plan.items[k].symbol] + plan.items[k].extraBits;
  plan.bits = bits;
}

// n * log2(n) for the small counts most symbols have, filled before main runs (the
// encoders of several threads read it).
struct CountLogs {
  static constexpr u32 Size = 4096;
  double v[Size];
  CountLogs() {
    v[0] = 0;
    for (u32 n = 1; n < Size; n++) v[n] = double(n) * log2(double(n));
  }
};
// Built during static initialisation, so threads only ever read it.
const CountLogs countLogs;

double countLog(u64 n) {
  return n < CountLogs::Size ? countLogs.v[n] : double(n) * log2(double(n));
}

// The sum of f * log2(total / f) over the symbols: total * log2(total) less the sum
// of f * log2(f).
double alphabetBits(const u32* freq, int count) {
  // For freqs 1 and 1: total 2, countLog(2) is 2, each is 0, so 2 bits; all zero frequencies give
  // 0.
  u64 total = 0;
  double each = 0;
  for (int i = 0; i < count; i++) {
    total += freq[i];
    each += countLog(freq[i]);
  }
  return total == 0 ? 0 : countLog(total) - each;
}

}  // namespace

void LzSymbolStats::clear() {
  memset(this, 0, sizeof(*this));
}

void LzSymbolStats::add(const LzSymbolStats& other) {
  for (int i = 0; i < lz::TableLengthCount; i++) freq[i] += other.freq[i];
  extraBits += other.extraBits;
}

// Entropy of the four alphabets plus plain extra bits; table headers are not counted.
double LzSymbolStats::estimateBits() const {
  return alphabetBits(freq + lz::MainLengthsAt, lz::MainSymbols) +
         alphabetBits(freq + lz::DistanceLengthsAt, lz::DistanceSymbols) +
         alphabetBits(freq + lz::LowDistanceLengthsAt, lz::LowDistanceSymbols) +
         alphabetBits(freq + lz::RepeatLengthLengthsAt, lz::RepeatLengthSymbols) + double(extraBits);
}

LzBlockCoder::LzBlockCoder() {
  startEntry(false);
}

// A solid entry keeps the match state, low-bits memory and tables and only closes the open block;
// any other entry resets all of them.
void LzBlockCoder::startEntry(bool solid) {
  blockOpen = false;
  if (solid) return;
  state = LzMatchState();
  savedLowBits = 0;
  haveTables = false;
  memset(lengths.all, 0, sizeof(lengths.all));
  memset(codes, 0, sizeof(codes));
}

// Turns tokens into the fields writeSymbols sends, advancing st after each match so later tokens
// are classified against the state they follow.
void LzBlockCoder::symbolize(const LzToken* tokens, size_t count, LzMatchState& st, u32& savedLow,
                             Coded* out) {
  for (size_t i = 0; i < count; i++) {
    const LzToken& t = tokens[i];
    Coded& c = out[i];
    c = Coded{0, 0, None, 0, None, 0, 0};
    // distExtra carries the record's offset in records, which writeRecord reads.
    if (t.len == 0) {  // a filter record: no match state changes
      c.main = u16(lz::SymFilter);
      c.distExtra = t.dist;
      continue;
    }
    if (t.dist == 0) {
      c.main = t.literal;
      continue;
    }
    int slot = 0;
    const MatchCode code = classifyMatch(st, t.len, t.dist, &slot);
    switch (code) {
      case MatchCode::Invalid:  // parsers never make one; sending it would corrupt the stream
        __builtin_trap();
      case MatchCode::LastMatch:
        c.main = u16(lz::SymRepeatLastMatch);
        break;
      case MatchCode::Recent: {
        c.main = u16(lz::SymRecentDistance + u32(slot));
        // The length counts from RepeatMinLength and its slot goes to the repeat-length alphabet.
        const u32 v = t.len - lz::RepeatMinLength;
        c.second = u8(lengthSlot(v));
        c.lengthBits = lz::LengthExtraBits[c.second];
        c.lengthExtra = v - lz::LengthBase[c.second];
        break;
      }
      case MatchCode::Short: {
        const u32 v = t.dist - 1;
        const u32 k = shortDistanceIndex(v);
        c.main = u16(lz::SymShortDistance + k);
        c.distBits = lz::ShortDistanceExtraBits[k];
        c.distExtra = v - lz::ShortDistanceBase[k];
        break;
      }
      case MatchCode::Long: {
        // The length counts from the minimum for this distance; the distance slot goes to the
        // distance alphabet.
        const u32 v = t.len - longMinLength(t.dist);
        const u32 ls = lengthSlot(v);
        c.main = u16(lz::SymLengthSlot + ls);
        c.lengthBits = lz::LengthExtraBits[ls];
        c.lengthExtra = v - lz::LengthBase[ls];
        const u32 dv = t.dist - 1;
        const u32 d = distanceSlot(dv);
        const u32 b = lz::Distance.extraBits[d];
        const u32 offset = dv - lz::Distance.base[d];
        c.second = u8(d);
        if (d < u32(lz::LowBitsSlot)) {
          c.distBits = u8(b);
          c.distExtra = offset;
        } else {
          // From LowBitsSlot on, the offset's low bits go to the low-distance alphabet and only
          // the rest go as plain bits.
          c.distBits = u8(b > u32(lz::LowBitsCount) ? b - lz::LowBitsCount : 0);
          c.distExtra = offset >> lz::LowBitsCount;
          c.low = u8(offset & 15);
        }
        break;
      }
    }
    applyMatch(st, code, slot, t.len, t.dist);
  }
  (void)savedLow;
}

// Symbol 16 stands for savedLowBits now and for the next 15 low values; it is sent
// only when all 16 are known to be savedLowBits, so no run is left open at the end of
// the tokens given.
void LzBlockCoder::planLowBits(Coded* coded, size_t count, u32& savedLow) {
  // pending counts the later low values still covered by a sent repeat symbol; each is marked
  // Implied and costs nothing.
  u32 pending = 0;
  for (size_t i = 0; i < count; i++) {
    Coded& c = coded[i];
    if (c.low == None) continue;
    if (pending > 0) {
      pending--;
      c.low = Implied;
      continue;
    }
    // Tokens without a low value are skipped, and any differing low value ends the search.
    if (c.low == savedLow) {
      u32 found = 0;
      for (size_t j = i + 1; j < count && found < u32(lz::LowBitsRepeatRun); j++) {
        if (coded[j].low == None) continue;
        if (coded[j].low != savedLow) break;
        found++;
      }
      if (found == u32(lz::LowBitsRepeatRun)) {
        c.low = u8(lz::SymLowBitsRepeat);
        pending = lz::LowBitsRepeatRun;
        continue;
      }
    }
    // A sent low value becomes the saved one; repeats leave it unchanged since they equal it.
    savedLow = c.low;
  }
}

// A second symbol goes to the distance alphabet for length-slot symbols and to the repeat-length
// alphabet otherwise.
void LzBlockCoder::count(const Coded* coded, size_t count, LzSymbolStats& stats) {
  for (size_t i = 0; i < count; i++) {
    const Coded& c = coded[i];
    stats.freq[lz::MainLengthsAt + c.main]++;
    stats.extraBits += u64(c.lengthBits) + c.distBits;
    if (c.second != None)
      stats.freq[(c.main >= lz::SymLengthSlot ? lz::DistanceLengthsAt : lz::RepeatLengthLengthsAt) +
                 c.second]++;
    if (c.low != None && c.low != Implied) stats.freq[lz::LowDistanceLengthsAt + c.low]++;
  }
}

// from is a copy and low bits start at zero, as after a table block, so the coder's own state is
// not touched.
void LzBlockCoder::countSymbols(const LzToken* tokens, size_t count, LzMatchState from,
                                LzSymbolStats& stats) {
  std::vector<Coded> coded(count);
  u32 savedLow = 0;
  symbolize(tokens, count, from, savedLow, coded.data());
  planLowBits(coded.data(), count, savedLow);
  LzBlockCoder::count(coded.data(), count, stats);
}

void LzBlockCoder::fitLengths(const LzSymbolStats& stats, LzCodeLengths& out) {
  buildCodeLengths(stats.freq + lz::MainLengthsAt, lz::MainSymbols, lz::MaxCodeLength,
                   out.all + lz::MainLengthsAt);
  buildCodeLengths(stats.freq + lz::DistanceLengthsAt, lz::DistanceSymbols, lz::MaxCodeLength,
                   out.all + lz::DistanceLengthsAt);
  buildCodeLengths(stats.freq + lz::LowDistanceLengthsAt, lz::LowDistanceSymbols, lz::MaxCodeLength,
                   out.all + lz::LowDistanceLengthsAt);
  buildCodeLengths(stats.freq + lz::RepeatLengthLengthsAt, lz::RepeatLengthSymbols, lz::MaxCodeLength,
                   out.all + lz::RepeatLengthLengthsAt);
}

void LzBlockCoder::useLengths(const LzCodeLengths& next) {
  lengths = next;
  assignCanonicalCodes(lengths.all + lz::MainLengthsAt, lz::MainSymbols, codes + lz::MainLengthsAt);
  assignCanonicalCodes(lengths.all + lz::DistanceLengthsAt, lz::DistanceSymbols,
                       codes + lz::DistanceLengthsAt);
  assignCanonicalCodes(lengths.all + lz::LowDistanceLengthsAt, lz::LowDistanceSymbols,
                       codes + lz::LowDistanceLengthsAt);
  assignCanonicalCodes(lengths.all + lz::RepeatLengthLengthsAt, lz::RepeatLengthSymbols,
                       codes + lz::RepeatLengthLengthsAt);
}

// Exact bits of the symbols under the current lengths, extra bits included.
u64 LzBlockCoder::codedBits(const Coded* coded, size_t count) const {
  LzSymbolStats stats;
  stats.clear();
  LzBlockCoder::count(coded, count, stats);
  u64 bits = stats.extraBits;
  for (int i = 0; i < lz::TableLengthCount; i++) bits += u64(stats.freq[i]) * lengths.all[i];
  return bits;
}

// Sends whichever of plain or delta code lengths costs fewer estimated bits, then the code-length
// code and the items coded with it.
void LzBlockCoder::writeHeader(BitWriter& out, const LzCodeLengths& next) {
  static const u8 zeros[lz::TableLengthCount] = {};
  CodeLengthPlan plain, delta;
  planCodeLengths(next.all, zeros, plain);
  planCodeLengths(next.all, lengths.all, delta);
  const bool useDelta = delta.bits < plain.bits;
  const CodeLengthPlan& plan = useDelta ? delta : plain;
  out.put(0, 1);  // an LZ block
  out.put(useDelta ? 1 : 0, 1);
  for (int k = 0; k < lz::CodeLengthSymbols;) {
    int zeroRun = 0;
    while (k + zeroRun < lz::CodeLengthSymbols && plan.lengths[k + zeroRun] == 0 && zeroRun < 17) zeroRun++;
    if (zeroRun >= 3) {
      // A zero run of 3 to 17 entries is the escape followed by the run less the bias.
      out.put(lz::CodeLengthEscape, lz::CodeLengthBits);
      out.put(u32(zeroRun) - lz::CodeLengthZeroRunBias, lz::CodeLengthBits);
      k += zeroRun;
      continue;
    }
    out.put(plan.lengths[k], lz::CodeLengthBits);
    // A real escape-valued length is followed by zero to tell it from a zero run.
    if (plan.lengths[k] == lz::CodeLengthEscape) out.put(0, lz::CodeLengthBits);
    k++;
  }
  u16 clCodes[lz::CodeLengthSymbols];
  assignCanonicalCodes(plan.lengths, lz::CodeLengthSymbols, clCodes);
  for (int k = 0; k < plan.count; k++) {
    const LengthCode& item = plan.items[k];
    out.put(clCodes[item.symbol], plan.lengths[item.symbol]);
    out.put(item.extraValue, item.extraBits);
  }
}

void LzBlockCoder::writeSymbols(const Coded* coded, size_t count, BitWriter& out) const {
  for (size_t i = 0; i < count; i++) {
    const Coded& c = coded[i];
    putSymbol(out, lz::MainLengthsAt, c.main);
    if (c.main == lz::SymFilter) {
      writeRecord(c.distExtra, out);
      continue;
    }
    // Literals and the last-match symbol send nothing more.
    if (c.main < lz::SymRecentDistance) continue;  // literal or last match
    if (c.main < lz::SymShortDistance) {
      putSymbol(out, lz::RepeatLengthLengthsAt, c.second);
      out.put(c.lengthExtra, c.lengthBits);
    } else if (c.main < lz::SymLengthSlot) {
      out.put(c.distExtra, c.distBits);
    } else {
      out.put(c.lengthExtra, c.lengthBits);
      putSymbol(out, lz::DistanceLengthsAt, c.second);
      out.put(c.distExtra, c.distBits);
      if (c.low != None && c.low != Implied) putSymbol(out, lz::LowDistanceLengthsAt, c.low);
    }
  }
}

// The record's length is read back from its framing: (first byte & 7) + 1, where 7
// means one more byte gives the length - 7 and 8 means two more give it.
void LzBlockCoder::writeRecord(u32 at, BitWriter& out) const {
  // For a first byte with low bits 6, n becomes r[1] + 7 after a two-byte head; low bits 2 give
  // three data bytes after one.
  const u8* r = records->data() + at;
  u32 n = (r[0] & 7) + 1, head = 1;
  if (n == 7)
    n = r[1] + 7u, head = 2;
  else if (n == 8)
    n = (u32(r[1]) << 8) | r[2], head = 3;
  for (u32 i = 0; i < head + n; i++) out.put(r[i], 8);
}

void LzBlockCoder::writeBlock(const LzToken* tokens, size_t count, BitWriter& out) {
  // Scratch only grows, so later blocks reuse its memory.
  if (scratch.size() < count) scratch.resize(count);
  Coded* coded = scratch.data();
  if (!blockOpen && haveTables) {
    // Start of a solid entry: the previous entry's tables are still in force. Keep them
    // when they code every symbol and cost less than a new table block.
    LzMatchState st = state;
    u32 savedLow = savedLowBits;
    symbolize(tokens, count, st, savedLow, coded);
    planLowBits(coded, count, savedLow);
    LzSymbolStats stats;
    stats.clear();
    LzBlockCoder::count(coded, count, stats);
    // The end-of-block symbol must be codable as well.
    stats.freq[lz::SymEndOfBlock]++;
    bool codable = true;
    // Old tables are usable only if every symbol used has a nonzero current length.
    for (int i = 0; i < lz::TableLengthCount && codable; i++)
      codable = stats.freq[i] == 0 || lengths.all[i] != 0;
    if (codable) {
      LzCodeLengths next;
      fitLengths(stats, next);
      BitWriter header;
      writeHeader(header, next);
      // A fresh table also pays for its header, for the end symbol closing the old tables and for
      // a fixed eight bits.
      u64 freshBits = header.bitCount() + stats.extraBits + lengths.all[lz::SymEndOfBlock] + 8;
      u64 keptBits = stats.extraBits;
      for (int i = 0; i < lz::TableLengthCount; i++) {
        freshBits += u64(stats.freq[i]) * next.all[i];
        keptBits += u64(stats.freq[i]) * lengths.all[i];
      }
      // Ties keep the old tables.
      if (keptBits <= freshBits) {
        writeSymbols(coded, count, out);
        state = st;
        savedLowBits = savedLow;
        blockOpen = true;
        return;
      }
    }
  }
  if (haveTables) {
    // End the open block (or, at the start of a solid entry, the kept one) with the
    // new-tables code; the header starts at the next byte boundary.
    putSymbol(out, lz::MainLengthsAt, lz::SymEndOfBlock);
    out.put(1, lz::EndNewTablesBits);
    out.alignToByte();
  }
  LzMatchState st = state;
  u32 savedLow = 0;  // a table block clears the decoder's low-bits memory
  symbolize(tokens, count, st, savedLow, coded);
  planLowBits(coded, count, savedLow);
  LzSymbolStats stats;
  stats.clear();
  LzBlockCoder::count(coded, count, stats);
  stats.freq[lz::SymEndOfBlock]++;
  LzCodeLengths next;
  fitLengths(stats, next);
  // The header is written before useLengths because a delta header is measured against the lengths
  // still in force.
  writeHeader(out, next);
  useLengths(next);
  writeSymbols(coded, count, out);
  state = st;
  savedLowBits = savedLow;
  haveTables = true;
  blockOpen = true;
}

// With no tables yet, an empty block builds some, so the end symbol has a code.
void LzBlockCoder::finishEntry(BitWriter& out) {
  if (!haveTables) writeBlock(nullptr, 0, out);
  putSymbol(out, lz::MainLengthsAt, lz::SymEndOfBlock);
  out.put(0, lz::EndOfEntryBits);  // end of the entry; the tables stay valid for a solid successor
  out.alignToByte();
  blockOpen = false;
}

// Closes any tables with the new-tables code and forgets them, so the next LZ block starts with a
// full header and no end symbol.
void LzBlockCoder::endBeforePpm(BitWriter& out) {
  if (haveTables) {
    putSymbol(out, lz::MainLengthsAt, lz::SymEndOfBlock);
    out.put(1, lz::EndNewTablesBits);
    out.alignToByte();
  }
  haveTables = false;
  blockOpen = false;
}

}  // namespace zoq
