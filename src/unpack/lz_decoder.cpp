// The decoder's hot path is lzRun: while the window has more than FlushMargin free
// bytes before the unwritten data, no step can wrap or need a flush, and while the
// input stands before refillMark no step can run out of buffered bytes (one LZ step
// reads at most 8 bytes). So the loop keeps its bit position and window position in
// registers and checks nothing else; near the window end or the margins it takes
// one step at a time, with the wrapping copy.
#include "unpack/lz_decoder.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "fs/error_reporter.h"
#include "fs/heap_blocks.h"
#include "unpack/decoder_io.h"

namespace zoq {

using namespace lz;

namespace {

// The table block reader refills before the code-length code and before each
// table symbol when fewer than these many bytes are left.
constexpr int HeaderRefillGap = 25;
constexpr int TableSymbolRefillGap = 5;

// The cleared window of the last decoder that went away, kept for the next one:
// the comment reader's decoder hands its window to the extraction's, and a
// process that reads many archives in turn allocates and faults in 4 MB once.
std::atomic<u8*> spareWindow{nullptr};

inline void copy8(u8* d, const u8* s) {
  memcpy(d, s, 8);
}
inline void copy4(u8* d, const u8* s) {
  memcpy(d, s, 4);
}
inline void copy2(u8* d, const u8* s) {
  memcpy(d, s, 2);
}
inline void copy16(u8* d, const u8* s) {
  memcpy(d, s, 16);
}

// The plain bits behind each symbol's code, for the tables' entries: the main
// alphabet's short-distance and length-slot bits, the distance slots' bits (their
// high part only from LowBitsSlot on), the repeat lengths' bits.
struct PlainBits {
  u8 main[MainSymbols];
  u8 distance[DistanceSymbols];
};
constexpr PlainBits makePlainBits() {
  PlainBits t{};
  for (int i = 0; i < ShortDistanceCount; i++) t.main[SymShortDistance + i] = ShortDistanceExtraBits[i];
  for (int i = 0; i < LengthSlotCount; i++) t.main[SymLengthSlot + i] = LengthExtraBits[i];
  for (int d = 0; d < DistanceSymbols; d++) {
    const int bits = Distance.extraBits[d];
    t.distance[d] = u8(d < LowBitsSlot ? bits : bits > LowBitsCount ? bits - LowBitsCount : 0);
  }
  return t;
}
constexpr PlainBits Plain = makePlainBits();

#if UINTPTR_MAX > 0xFFFFFFFFu
// Consumes the code of table entry q and the plain bits behind it; returns them.
inline u32 takeCode(BitCache& in, u32 q) {
  const int length = int(q & 15);
  const int extra = int(q >> HuffmanTable::ExtraShift) & 31;
  const u32 v = u32((in.bits << length) >> 48) >> (16 - extra);
  in.skipBits(length + extra);
  return v;
}
#endif

// For a match distance of 1..7, the smallest multiple of it that is at least 8.
constexpr u8 ShortPeriodStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Inside lzRun's unchecked run (below its limit) a match is copied in whole
// strides, which write up to 15 bytes past its end (31 in the 64-bit run). Those
// bytes are the oldest of the window, which a later match from almost a window back
// may still read, so the bytes behind the match are saved first and put back after
// the strides.

}  // namespace

LzDecoder::LzDecoder(PackedSource& source, UnpackedSink& sink_)
    : expectedSize(0),
      producedSize(0),
      haveTables(false),
      blockKind(BlockKind::Lz),
      decodePos(0),
      writePos(0),
      recentDistances{},
      lastMatchDistance(0),
      lastMatchLength(0),
      escapeSymbol(DefaultPpmEscape),
      ppmFailed(false),
      sink(sink_),
      input(&source),
      model(input),
      window(nullptr),
      dirtyEnd(0),
      savedLowBits(0),
      lowBitsRepeat(0),
      previousLengths{} {}

LzDecoder::~LzDecoder() {
  if (window == nullptr) return;
  clearWindow();
  free(spareWindow.exchange(window));
}

bool LzDecoder::initWindow() {
  if (window == nullptr) {
    window = spareWindow.exchange(nullptr);
    // Zeroed on allocation: fresh pages come zeroed from the system as they are first
    // touched, so a small entry does not pay for clearing all 4 MB.
    if (window == nullptr) window = static_cast<u8*>(allocateZeroedBlock(WindowSize));
    if (window == nullptr) {
      errorReporter().memoryError();
      return false;
    }
    dirtyEnd = 0;
  }
  reset(false);
  return true;
}

void LzDecoder::clearWindow() {
  u32 dirty = decodePos < WindowSize ? decodePos : WindowSize;
  if (dirtyEnd > dirty) dirty = dirtyEnd;
  if (dirty > 0) memset(window, 0, dirty);
  dirtyEnd = 0;
}

void LzDecoder::unpack(int version, bool solid) {
  if (version != Version29 && version != Version36) return;
  if (window == nullptr && !initWindow()) return;
  reset(solid);
  filters.startEntry();
  if (!input.fillInput()) return;
  if ((!solid || !haveTables) && !readTableBlock()) return;
  decodeLoop();
}

void LzDecoder::reset(bool solid) {
  input.reset();
  producedSize = 0;
  ppmFailed = false;
  if (solid) return;
  haveTables = false;
  for (u32& d : recentDistances) d = 0;
  lastMatchDistance = lastMatchLength = 0;
  memset(previousLengths, 0, sizeof(previousLengths));
  // Whatever earlier entries left in the window is cleared, so that a match reaching
  // before this entry's first byte reads zeros whichever entries were decoded before.
  if (window != nullptr) clearWindow();
  decodePos = writePos = 0;
  escapeSymbol = DefaultPpmEscape;
  resetFilters();
}

bool LzDecoder::readTableBlock() {
  if (input.bytePos > input.dataEnd - HeaderRefillGap && !input.fillInput()) return false;
  input.alignToByte();
  const u32 v = input.peek16();
  if (v & (HeaderPpmFlag << 8)) {
    blockKind = BlockKind::Ppm;
    return startPpmBlock();
  }
  blockKind = BlockKind::Lz;
  savedLowBits = 0;
  lowBitsRepeat = 0;
  if (!(v & (HeaderKeepLengths << 8))) memset(previousLengths, 0, sizeof(previousLengths));
  input.skipBits(HeaderLzBits);

  u8 codeLengths[CodeLengthSymbols];
  for (int i = 0; i < CodeLengthSymbols;) {
    const u32 length = input.readBits(CodeLengthBits);
    if (length != CodeLengthEscape) {
      codeLengths[i++] = u8(length);
      continue;
    }
    const u32 zeros = input.readBits(CodeLengthBits);
    if (zeros == 0) {
      codeLengths[i++] = u8(CodeLengthEscape);
      continue;
    }
    for (u32 k = zeros + CodeLengthZeroRunBias; k > 0 && i < CodeLengthSymbols; k--) codeLengths[i++] = 0;
  }
  codeLengthTable.build(codeLengths, CodeLengthSymbols);

  u8 lengths[TableLengthCount];
  for (int i = 0; i < TableLengthCount;) {
    if (input.bytePos > input.dataEnd - TableSymbolRefillGap && !input.fillInput()) return false;
    const u32 s = codeLengthTable.decodeSymbol(input);
    if (s < SymRepeatPrevShort) {
      lengths[i] = u8((s + previousLengths[i]) & 15);
      i++;
      continue;
    }
    const bool isShort = s == SymRepeatPrevShort || s == SymZerosShort;
    u32 n = isShort ? RunShortBase + input.readBits(RunShortBits) : RunLongBase + input.readBits(RunLongBits);
    if (s <= SymRepeatPrevLong) {
      // Nothing precedes the first length: such a table is corrupt.
      if (i == 0) return false;
      for (; n > 0 && i < TableLengthCount; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      for (; n > 0 && i < TableLengthCount; n--, i++) lengths[i] = 0;
    }
  }
  haveTables = true;
  if (input.bytePos > input.dataEnd) return false;
  mainTable.build(lengths + MainLengthsAt, MainSymbols, Plain.main);
  distanceTable.build(lengths + DistanceLengthsAt, DistanceSymbols, Plain.distance);
  lowDistanceTable.build(lengths + LowDistanceLengthsAt, LowDistanceSymbols);
  repeatLengthTable.build(lengths + RepeatLengthLengthsAt, RepeatLengthSymbols, LengthExtraBits);
  memcpy(previousLengths, lengths, sizeof(previousLengths));
  return true;
}

bool LzDecoder::readBlockEnd() {
  const u32 v = input.peek16();
  if (v & 0x8000) {
    input.skipBits(EndNewTablesBits);
    haveTables = false;
    return readTableBlock();
  }
  input.skipBits(EndOfEntryBits);
  haveTables = (v & 0x4000) == 0;
  return false;
}

void LzDecoder::decodeLoop() {
  for (;;) {
    if (decodePos >= WindowSize) {
      decodePos &= WindowMask;
      dirtyEnd = WindowSize;
    }
    if (input.bytePos > input.refillMark && !input.fillInput()) break;
    if (writePos != decodePos && ((writePos - decodePos) & WindowMask) < FlushMargin) {
      flushWindow();
      if (producedSize > expectedSize || filters.workExceeded) return;
    }
    const Step step = blockKind == BlockKind::Ppm ? ppmStep() : lzRun();
    if (step == Step::Stop) break;
  }
  flushWindow();
}

// Steps may run unchecked while decodePos stays below the limit: more than
// FlushMargin bytes free ahead, and no wrap within one step.
u32 LzDecoder::runLimit() const {
  if (writePos > decodePos) return writePos - decodePos > FlushMargin ? writePos - FlushMargin : 0;
  return WindowSize - FlushMargin;
}

// What ended a run: the end of a block, a filter record, or neither.
LzDecoder::Step LzDecoder::endRun(u32 special) {
  if (special == SymEndOfBlock) return readBlockEnd() ? Step::Go : Step::Stop;
  if (special == SymFilter) return readFilterFromLz() ? Step::Go : Step::Stop;
  return Step::Go;
}

LzDecoder::Step LzDecoder::lzRun() {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return lzRunWide();
#else
  return lzRunWith<BitCursor>();
#endif
}

#if UINTPTR_MAX > 0xFFFFFFFFu
// The 64-bit run: the same steps as lzRunWith, arranged for the bit cache. Every
// step starts with at least 16 bits held, so the main symbol is looked up in the
// bits at hand while the refill runs beside it; after a literal the next symbol is
// looked up without a refill too, so two literals cost one refill and one trip
// round the loop. A match symbol refills once more before its length and distance,
// which leaves at least 16 bits for the next step whatever the match read.
LzDecoder::Step LzDecoder::lzRunWide() {
  const u32 limit = runLimit();
  BitCache in(input);
  const i32 mark = input.refillMark;
  u32 pos = decodePos;
  u8* const win = window;
  u32 special = 0;
  constexpr u32 LiteralEnd = LiteralCount << HuffmanTable::SymbolShift;
  do {
    u32 q = mainTable.entryFor(u32(in.bits >> 48));
    in.refill();
    if (q < LiteralEnd) {
      in.skipBits(int(q & 15));
      win[pos++] = u8(q >> HuffmanTable::SymbolShift);
      // 41 bits at least are left: enough for the next main symbol. A second
      // literal only below limit: the run's first step may stand at the window end.
      q = mainTable.entryFor(u32(in.bits >> 48));
      if (q < LiteralEnd) {
        if (pos < limit) {
          in.skipBits(int(q & 15));
          win[pos++] = u8(q >> HuffmanTable::SymbolShift);
        }
        continue;
      }
    }
    // 20 bits at least are left after the main code and its plain bits.
    const u32 s = q >> HuffmanTable::SymbolShift;
    const u32 plain = takeCode(in, q);
    u32 length, distance;
    if (s >= SymLengthSlot) {
      length = LengthBase[s - SymLengthSlot] + MatchMinLength + plain;
      const u32 qd = distanceTable.entryFor(u32(in.bits >> 48));
      in.refill();
      const u32 d = qd >> HuffmanTable::SymbolShift;
      distance = Distance.base[d] + 1;
      if (d < LowBitsSlot) {
        distance += takeCode(in, qd);
      } else {
        // The code and the plain high bits take 29 bits at most of the 56.
        distance += takeCode(in, qd) << LowBitsCount;
        if (lowBitsRepeat > 0) {
          lowBitsRepeat--;
          distance += savedLowBits;
        } else {
          const u32 ql = lowDistanceTable.entryFor(u32(in.bits >> 48));
          in.refill();
          in.skipBits(int(ql & 15));
          const u32 low = ql >> HuffmanTable::SymbolShift;
          if (low == SymLowBitsRepeat) {
            lowBitsRepeat = LowBitsRepeatRun;
            distance += savedLowBits;
          } else {
            distance += low;
            savedLowBits = low;
          }
        }
      }
      length += u32(distance >= LongDistance1) + u32(distance >= LongDistance2);
      pushDistance(distance);
    } else if (s >= SymShortDistance) {
      in.refill();
      distance = ShortDistanceBase[s - SymShortDistance] + 1 + plain;
      length = ShortMatchLength;
      pushDistance(distance);
    } else if (s >= SymRecentDistance) {
      in.refill();
      const u32 k = s - SymRecentDistance;
      // The k-th distance moves to the front, those before it one place back.
      u32* const r = recentDistances;
      distance = r[k];
      const u32 r0 = r[0], r1 = r[1], r2 = r[2];
      r[3] = k >= 3 ? r2 : r[3];
      r[2] = k >= 2 ? r1 : r2;
      r[1] = k >= 1 ? r0 : r1;
      r[0] = distance;
      const u32 qr = repeatLengthTable.entryFor(u32(in.bits >> 48));
      length = LengthBase[qr >> HuffmanTable::SymbolShift] + RepeatMinLength + takeCode(in, qr);
    } else if (s == SymRepeatLastMatch) {
      in.refill();
      if (lastMatchLength == 0) continue;
      length = lastMatchLength;
      distance = lastMatchDistance;
    } else {
      special = s;
      break;
    }
    lastMatchDistance = distance;
    lastMatchLength = length;
    if (pos < limit && distance <= pos && distance != 0) {
      // As in lzRunWith: whole strides, the bytes behind the match kept. The first
      // 32 bytes (16 at distances below 16) are copied whatever the length, which
      // spares most matches a loop; that writes up to 32 bytes past the match, which
      // stays below pos + FlushMargin.
      u8* const d = win + pos;
      const u8* const from = d - distance;
      u8 tail[32];
      copy16(tail, d + length);
      copy16(tail + 16, d + length + 16);
      if (distance >= 16) {
        copy16(d, from);
        copy16(d + 16, from + 16);
        for (u32 n = 32; n < length; n += 16) copy16(d + n, from + n);
      } else if (distance >= 8) {
        copy8(d, from);
        copy8(d + 8, from + 8);
        for (u32 n = 16; n < length; n += 8) copy8(d + n, from + n);
      } else {
        // A period shorter than a stride: the first 8 bytes one by one, then
        // strides from a whole number of periods back, at least a stride.
        for (int i = 0; i < 8; i++) d[i] = from[i];
        const u32 back = ShortPeriodStride[distance];
        for (u32 n = 8; n < length; n += 8) copy8(d + n, d + n - back);
      }
      copy16(d + length, tail);
      copy16(d + length + 16, tail + 16);
      pos += length;
    } else if (pos < limit && pos + length + 16 <= distance && distance <= WindowSize - 16) {
      // The source lies one lap back: ahead of pos by 16 bytes at least and ending a
      // stride before the window end. Every stride reads bytes not yet written.
      u8* const d = win + pos;
      const u8* const from = d + (WindowSize - distance);
      u8 tail[16];
      copy16(tail, d + length);
      for (u32 n = 0; n < length; n += 16) copy16(d + n, from + n);
      copy16(d + length, tail);
      pos += length;
    } else {
      pos = copyBytes(pos, length, distance);
    }
    // The cache's next byte lies at or after the reading position: stopping when it
    // passes mark is the stricter test and the cheaper one.
  } while (pos < limit && in.next <= mark);
  in.store(input);
  decodePos = pos;
  return endRun(special);
}
#endif

// The run of 32-bit builds (Cursor: BitCursor, which reads the buffer at every
// peek); 64-bit ones take lzRunWide.
template <class Cursor>
LzDecoder::Step LzDecoder::lzRunWith() {
  const u32 limit = runLimit();
  Cursor in(input);
  const i32 mark = input.refillMark;
  u32 pos = decodePos;
  u8* const win = window;
  u32 special = 0;
  // One step at least: the caller has made sure that one step is safe.
  do {
    in.refill();
    const u32 s = mainTable.decodeSymbol(in);
    if (s < LiteralCount) {
      win[pos++] = u8(s);
      continue;
    }
    u32 length, distance;
    if (s >= SymLengthSlot) {
      const u32 slot = s - SymLengthSlot;
      length = LengthBase[slot] + MatchMinLength + in.readBits(LengthExtraBits[slot]);
      const u32 d = distanceTable.decodeSymbol(in);
      const int bits = Distance.extraBits[d];
      distance = Distance.base[d] + 1;
      if (d < LowBitsSlot) {
        distance += in.readBits(bits);
      } else {
        in.refill();
        if (bits > LowBitsCount) distance += in.readBits(bits - LowBitsCount) << LowBitsCount;
        if (lowBitsRepeat > 0) {
          lowBitsRepeat--;
          distance += savedLowBits;
        } else {
          const u32 low = lowDistanceTable.decodeSymbol(in);
          if (low == SymLowBitsRepeat) {
            lowBitsRepeat = LowBitsRepeatRun;
            distance += savedLowBits;
          } else {
            distance += low;
            savedLowBits = low;
          }
        }
      }
      if (distance >= LongDistance1) {
        length++;
        if (distance >= LongDistance2) length++;
      }
      pushDistance(distance);
    } else if (s >= SymShortDistance) {
      const u32 i = s - SymShortDistance;
      distance = ShortDistanceBase[i] + 1 + in.readBits(ShortDistanceExtraBits[i]);
      length = ShortMatchLength;
      pushDistance(distance);
    } else if (s >= SymRecentDistance) {
      const u32 k = s - SymRecentDistance;
      distance = recentDistances[k];
      for (u32 j = k; j > 0; j--) recentDistances[j] = recentDistances[j - 1];
      recentDistances[0] = distance;
      const u32 slot = repeatLengthTable.decodeSymbol(in);
      length = LengthBase[slot] + RepeatMinLength + in.readBits(LengthExtraBits[slot]);
    } else if (s == SymRepeatLastMatch) {
      if (lastMatchLength != 0) pos = copyBytes(pos, lastMatchLength, lastMatchDistance);
      continue;
    } else {
      special = s;
      break;
    }
    lastMatchDistance = distance;
    lastMatchLength = length;
    if (pos < limit && distance >= 8 && distance <= pos) {
      // Below limit the strides stay clear of the window end and of unwritten data
      // (the first step of a run may start beyond it). Each stride reads bytes that
      // are final: the source lies at least a stride back and ends before the tail.
      u8* const d = win + pos;
      const u8* const s = d - distance;
      u8 tail[16];
      copy16(tail, d + length);
      if (distance >= 16) {
        for (u32 n = 0; n < length; n += 16) copy16(d + n, s + n);
      } else {
        for (u32 n = 0; n < length; n += 8) copy8(d + n, s + n);
      }
      copy16(d + length, tail);
      pos += length;
    } else {
      pos = copyBytes(pos, length, distance);
    }
  } while (pos < limit && in.position() <= mark);
  in.store(input);
  decodePos = pos;
  return endRun(special);
}

LzDecoder::Step LzDecoder::ppmStep() {
  const int c = nextPpmSymbol();
  if (c < 0) {
    ppmFailed = true;
    return Step::Stop;
  }
  if (c != escapeSymbol) {
    window[decodePos++] = u8(c);
    return Step::Go;
  }
  const int e = nextPpmSymbol();
  switch (e) {
    case PpmEscNewTables:
      return readTableBlock() ? Step::Go : Step::Stop;
    case PpmEscEndOfEntry:
    case -1:
      return Step::Stop;
    case PpmEscFilter:
      return readFilterFromPpm() ? Step::Go : Step::Stop;
    case PpmEscMatch: {
      u32 distance = 0;
      for (int i = 0; i < 3; i++) {
        const int b = nextPpmSymbol();
        if (b < 0) return Step::Stop;
        distance = (distance << 8) | u32(b);
      }
      const int b = nextPpmSymbol();
      if (b < 0) return Step::Stop;
      copyMatch(u32(b) + PpmMatchMinLength, distance + PpmMatchMinDistance);
      return Step::Go;
    }
    case PpmEscRun: {
      const int b = nextPpmSymbol();
      if (b < 0) return Step::Stop;
      copyMatch(u32(b) + PpmRunMinLength, 1);
      return Step::Go;
    }
    default:
      window[decodePos++] = u8(c);
      return Step::Go;
  }
}

void LzDecoder::pushDistance(u32 distance) {
  recentDistances[3] = recentDistances[2];
  recentDistances[2] = recentDistances[1];
  recentDistances[1] = recentDistances[0];
  recentDistances[0] = distance;
}

u32 LzDecoder::copyBytes(u32 pos, u32 length, u32 distance) {
  u8* const win = window;
  if (distance <= pos && pos + length <= WindowSize) {
    // Neither range crosses the window end. Writes never pass pos + length: the
    // bytes ahead are the oldest of the window and a far match may still read them.
    u8* d = win + pos;
    const u8* s = d - distance;
    if (distance >= 8) {
      if (length >= 8) {
        // Chunks of 8, then the last 8 bytes again from their own source: with
        // distance >= 8 each chunk reads only bytes that are final already.
        for (u32 n = length; n > 8; n -= 8, d += 8, s += 8) copy8(d, s);
        copy8(win + pos + length - 8, win + pos + length - 8 - distance);
      } else if (length >= 4) {
        copy4(d, s);
        copy4(d + length - 4, s + length - 4);
      } else {
        copy2(d, s);
        d[length - 1] = s[length - 1];
      }
    } else if (distance == 1) {
      memset(d, s[0], length);
    } else {
      for (u32 i = 0; i < length; i++) d[i] = s[i];
    }
    return pos + length;
  }
  // A range wraps: byte by byte with the mask.
  if (pos + length > WindowSize) dirtyEnd = WindowSize;
  u32 src = pos - distance;
  for (u32 i = 0; i < length; i++) {
    win[pos & WindowMask] = win[src & WindowMask];
    pos++;
    src++;
  }
  // Not wrapped: a position at or past the window end ends lzRun's unchecked run,
  // so the main loop wraps it and flushes before the next step if it must.
  return pos;
}

void LzDecoder::copyMatch(u32 length, u32 distance) {
  decodePos = copyBytes(decodePos, length, distance);
}

// Writes the window up to decodePos. Pending filter blocks cut the range: the part
// before a block is written as it is, a complete block is replaced by its filter's
// output, and the first incomplete block stops the flush there (writePos stays at
// its start) until a later flush finds it complete.
void LzDecoder::flushWindow() {
  if (decodePos >= WindowSize) {
    decodePos &= WindowMask;
    dirtyEnd = WindowSize;
  }
  u32 border = writePos;
  u32 avail = (decodePos - border) & WindowMask;
  GrowableArray<FilterBlock*>& pending = filters.pending;
  for (u32 i = 0; i < pending.size(); i++) {
    FilterBlock* block = pending[i];
    if (block == nullptr) continue;
    if (block->deferred) {
      block->deferred = false;
      continue;
    }
    const u32 start = block->windowStart;
    if (((start - border) & WindowMask) >= avail) continue;
    if (border != start) {
      writeRange(border, start);
      border = start;
      avail = (decodePos - border) & WindowMask;
    }
    if (block->blockSize > avail) {
      for (u32 j = i; j < pending.size(); j++)
        if (pending[j] != nullptr) pending[j]->deferred = false;
      writePos = border;
      return;
    }
    const u32 end = (start + block->blockSize) & WindowMask;
    u32 size;
    const u8* output = filters.runChain(i, window, producedSize, &size);
    // An entry whose programs ran out of their allowance ends here, damaged.
    if (filters.workExceeded) return;
    // Filtered output counts in full; like all output it is cut at expectedSize.
    writeCapped(output, size);
    border = end;
    avail = (decodePos - border) & WindowMask;
  }
  writeRange(border, decodePos);
  writePos = decodePos;
}

void LzDecoder::writeRange(u32 start, u32 end) {
  if (end < start) {
    writeCapped(window + start, WindowSize - start);
    writeCapped(window, end);
  } else {
    writeCapped(window + start, end - start);
  }
}

void LzDecoder::writeCapped(const u8* data, u32 size) {
  if (producedSize >= expectedSize || size == 0) return;
  const u64 left = expectedSize - producedSize;
  const u32 n = u64(size) < left ? size : u32(left);
  sink.write(data, int(n));
  producedSize += size;
}

void LzDecoder::resetFilters() {
  filters.reset();
}

// Record framing: a first byte whose low 3 bits give the body length (1..6, or 7:
// one more byte + 7, or 8: two more bytes), then the body.
bool LzDecoder::readFilterFromLz() {
  const u8 firstByte = u8(input.readBits(8));
  u32 length = (firstByte & 7) + 1;
  if (length == 7)
    length = input.readBits(8) + 7;
  else if (length == 8)
    length = input.readBits(16);
  if (!recordBody.resize(length)) return false;
  for (u32 i = 0; i < length; i++) {
    // A failed refill is tolerated at the last byte only; it is read all the same
    // (from the reader's guard area at worst).
    if (input.bytePos >= input.dataEnd - 1 && !input.fillInput() && i + 1 < length) return false;
    recordBody[i] = u8(input.readBits(8));
  }
  return addFilter(firstByte, length);
}

bool LzDecoder::readFilterFromPpm() {
  const int first = nextPpmSymbol();
  if (first < 0) return false;
  const u8 firstByte = u8(first);
  u32 length = (firstByte & 7) + 1;
  if (length == 7) {
    const int b = nextPpmSymbol();
    if (b < 0) return false;
    length = u32(b) + 7;
  } else if (length == 8) {
    const int b1 = nextPpmSymbol();
    if (b1 < 0) return false;
    const int b2 = nextPpmSymbol();
    if (b2 < 0) return false;
    length = u32(b1) * 256 + u32(b2);
  }
  if (!recordBody.resize(length)) return false;
  for (u32 i = 0; i < length; i++) {
    const int b = nextPpmSymbol();
    if (b < 0) return false;
    recordBody[i] = u8(b);
  }
  return addFilter(firstByte, length);
}

bool LzDecoder::addFilter(u8 firstByte, u32 length) {
  return filters.addFilter(firstByte, recordBody.data(), length, decodePos, writePos);
}

}  // namespace zoq
