// BitReader: the packed input of the decoders, a 32 KB byte buffer read most
// significant bit first with a 16-bit look-ahead. Reads are unchecked; callers keep
// within the buffer by refilling at a margin (refillMark), and every reader leaves
// a guard area behind the buffer so that a bounded overrun stays in memory it owns.
#pragma once

#include <string.h>

#include "fs/base.h"

namespace zoq {

class PackedSource;

class BitReader {
 public:
  static constexpr int BufferSize = 0x8000;
  // Bytes behind the buffer that decoding may touch after the data has run out:
  // the decoders stop within a few dozen bytes past dataEnd.
  static constexpr int GuardSize = 128;
  // fillInput moves the unread tail to the front once bytePos is beyond this.
  static constexpr int MoveThreshold = 0x4000;
  // refillMark lies this many bytes before dataEnd.
  static constexpr int RefillGap = 30;
  // readByte refills once bytePos is beyond this.
  static constexpr int ByteRefillAt = 0x7FE2;

  // The buffer is cleared once here, so that stale bytes read past the data are
  // defined. A failed allocation ends the process (out of memory).
  explicit BitReader(PackedSource* source = nullptr);
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // Forgets all data: positions and counters 0.
  void reset() { bytePos = bitPos = dataEnd = refillMark = 0; }

  // The next 16 bits, not consumed. Reads up to three bytes behind bytePos.
  u32 peek16() const {
    const u8* p = buffer + bytePos;
    const u32 v = (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
    return (v << bitPos) >> 16;
  }
  void skipBits(int n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // n = 0..16 bits as a number.
  u32 readBits(int n) {
    const u32 v = peek16() >> (16 - n);
    skipBits(n);
    return v;
  }
  void alignToByte() { skipBits((8 - bitPos) & 7); }

  // Refills from source: false when bytePos has passed dataEnd (nothing changed)
  // or the source failed; true otherwise, even when no byte came.
  bool fillInput();
  // One whole byte for byte-oriented decoders. Refills first once near the end;
  // past the guard area it yields 0 and no longer advances.
  u8 readByte();
  // A reader over bytes in memory (a filter record): at most BufferSize bytes are
  // copied; dataEnd is their count.
  void setData(const u8* data, int size);

  i32 bytePos;
  i32 bitPos;
  i32 dataEnd;
  i32 refillMark;
  // BufferSize bytes, then GuardSize + 4 bytes of guard.
  u8* buffer;
  PackedSource* source;
};

// A register copy of a reader's position for hot loops: decoding through it keeps
// the position out of memory that byte stores into the window might alias. Every
// peek reads the buffer, so refill() has nothing to do.
struct BitCursor {
  explicit BitCursor(const BitReader& r) : buffer(r.buffer), bytePos(r.bytePos), bitPos(r.bitPos) {}
  void store(BitReader& r) const {
    r.bytePos = bytePos;
    r.bitPos = bitPos;
  }
  i32 position() const { return bytePos; }
  void refill() {}
  u32 peek16() const {
    const u8* p = buffer + bytePos;
    const u32 v = (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
    return (v << bitPos) >> 16;
  }
  void skipBits(int n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // n = 0..16.
  u32 readBits(int n) {
    const u32 v = peek16() >> (16 - n);
    skipBits(n);
    return v;
  }

  const u8* buffer;
  i32 bytePos;
  i32 bitPos;
};

// The same for 64-bit machines: the next bits stand left-aligned in one register,
// so a symbol costs a shift and a lookup instead of a load per peek. After
// refill() at least RefilledBits bits are held; the bits below `count` are always
// the stream's own (a refill ORs in bytes whose bits may already be there, which
// changes nothing). A refill reads 8 bytes at most 8 bytes beyond the reader's
// position, within the guard area as long as that position is before refillMark.
struct BitCache {
  static constexpr int RefilledBits = 56;

  explicit BitCache(const BitReader& r) : buffer(r.buffer), next(r.bytePos), bits(0), count(0) {
    refill();
    skipBits(r.bitPos);
  }
  void store(BitReader& r) const {
    const i32 consumed = next * 8 - count;
    r.bytePos = consumed >> 3;
    r.bitPos = consumed & 7;
  }
  // The byte holding the next unread bit.
  i32 position() const { return (next * 8 - count) >> 3; }
  void refill() {
    u64 v;
    memcpy(&v, buffer + next, 8);
    bits |= __builtin_bswap64(v) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  u32 peek16() const { return u32(bits >> 48); }
  void skipBits(int n) {
    bits <<= n;
    count -= n;
  }
  // n = 0..16.
  u32 readBits(int n) {
    const u32 v = peek16() >> (16 - n);
    skipBits(n);
    return v;
  }

  const u8* buffer;
  i32 next;
  u64 bits;
  int count;
};

}  // namespace zoq
