// Constants of the packed LZ stream, shared by the decoder and the encoder: window
// size, alphabets and their places in the code-length list, the meaning of the
// main symbols, length and distance slots, block-header and end-code bits.
#pragma once

#include "fs/base.h"

namespace zoq {
namespace lz {

// Sliding window; every distance is at most WindowSize.
constexpr u32 WindowSize = 0x400000;
constexpr u32 WindowMask = WindowSize - 1;

// Longest code of any table; code lengths are 4-bit values, 0 = symbol absent.
constexpr int MaxCodeLength = 15;

// Alphabet sizes.
constexpr int MainSymbols = 299;
constexpr int DistanceSymbols = 60;
constexpr int LowDistanceSymbols = 17;
constexpr int RepeatLengthSymbols = 28;
constexpr int CodeLengthSymbols = 20;

// The code lengths of a table block, one list in this order: main, distance, low
// distance, repeat length.
constexpr int MainLengthsAt = 0;
constexpr int DistanceLengthsAt = MainLengthsAt + MainSymbols;                    // 299
constexpr int LowDistanceLengthsAt = DistanceLengthsAt + DistanceSymbols;         // 359
constexpr int RepeatLengthLengthsAt = LowDistanceLengthsAt + LowDistanceSymbols;  // 376
constexpr int TableLengthCount = RepeatLengthLengthsAt + RepeatLengthSymbols;     // 404

// Main alphabet.
constexpr u32 LiteralCount = 256;        // 0..255: the byte itself
constexpr u32 SymEndOfBlock = 256;       // new tables or end of the entry follow
constexpr u32 SymFilter = 257;           // a filter record follows
constexpr u32 SymRepeatLastMatch = 258;  // last match's length and distance again
constexpr u32 SymRecentDistance = 259;   // 259..262: recentDistances[s - 259]
constexpr int RecentDistanceCount = 4;
constexpr u32 SymShortDistance = 263;  // 263..270: length 2, short distance
constexpr int ShortDistanceCount = 8;
constexpr u32 SymLengthSlot = 271;  // 271..298: length slot s - 271, distance follows
constexpr int LengthSlotCount = 28;

// Length = LengthBase[slot] + extra bits + the alphabet's minimum.
constexpr u32 MatchMinLength = 3;    // main symbols 271..298
constexpr u32 RepeatMinLength = 2;   // repeat-length alphabet (after symbols 259..262)
constexpr u32 ShortMatchLength = 2;  // symbols 263..270
inline constexpr u8 LengthBase[LengthSlotCount] = {0,  1,  2,  3,   4,   5,   6,   7,  8,  10,
                                                   12, 14, 16, 20,  24,  28,  32,  40, 48, 56,
                                                   64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr u8 LengthExtraBits[LengthSlotCount] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                        2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Long distances earn extra length: +1 from LongDistance1, +1 more from LongDistance2.
constexpr u32 LongDistance1 = 0x2000;
constexpr u32 LongDistance2 = 0x40000;
// Longest match of the main alphabet: slot 27 full (255) + 3 + both bonuses.
constexpr u32 MaxMatchLength = 224 + 31 + MatchMinLength + 2;  // 260

// Distance = DistanceBase[slot] + 1 + extra bits.
struct DistanceSlots {
  u32 base[DistanceSymbols];
  u8 extraBits[DistanceSymbols];
};
constexpr DistanceSlots makeDistanceSlots() {
  // Number of slots for each extra-bit count 0..18.
  constexpr u8 slotsPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistanceSlots t{};
  int slot = 0;
  u32 base = 0;
  for (int bits = 0; bits < 19; bits++)
    for (int k = 0; k < slotsPerBits[bits]; k++) {
      t.base[slot] = base;
      t.extraBits[slot] = u8(bits);
      base += u32(1) << bits;
      slot++;
    }
  return t;
}
inline constexpr DistanceSlots Distance = makeDistanceSlots();
static_assert(Distance.base[48] == 1048576 && Distance.base[59] == 3932160, "distance slots");
static_assert(Distance.base[59] + (u32(1) << Distance.extraBits[59]) == WindowSize, "largest distance");

// Slots from LowBitsSlot on code their lowest LowBitsCount extra bits with the
// low-distance alphabet (the rest, if any, go as plain bits shifted up by 4).
// Slots below it send all their extra bits plainly.
constexpr int LowBitsSlot = 10;
constexpr int LowBitsCount = 4;
// Low-distance symbol 16: reuse the last explicit low value for this distance and
// the next LowBitsRepeatRun ones.
constexpr u32 SymLowBitsRepeat = 16;
constexpr int LowBitsRepeatRun = 15;

// Symbols 263..270: distance = ShortDistanceBase[i] + 1 + extra bits.
inline constexpr u8 ShortDistanceBase[ShortDistanceCount] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr u8 ShortDistanceExtraBits[ShortDistanceCount] = {2, 2, 3, 4, 5, 6, 6, 6};

// Block header, read at a byte boundary; flags as bits of the first byte.
constexpr u32 HeaderPpmFlag = 0x80;      // a PPM block header (the byte belongs to it)
constexpr u32 HeaderKeepLengths = 0x40;  // LZ: new lengths are deltas to the previous ones
constexpr int HeaderLzBits = 2;          // LZ: the two flag bits, then the code-length code

// Code-length code: 20 entries of CodeLengthBits bits; value CodeLengthEscape is
// followed by CodeLengthBits more: 0 means length 15, z > 0 means z + 2 zero entries.
constexpr int CodeLengthBits = 4;
constexpr u32 CodeLengthEscape = 15;
constexpr u32 CodeLengthZeroRunBias = 2;

// Symbols of the code-length alphabet for the 404 table lengths.
// 0..15: length = (symbol + previous length at this position) mod 16.
constexpr u32 SymRepeatPrevShort = 16;  // 3 + 3 bits copies of the length before
constexpr u32 SymRepeatPrevLong = 17;   // 11 + 7 bits copies
constexpr u32 SymZerosShort = 18;       // 3 + 3 bits zero lengths
constexpr u32 SymZerosLong = 19;        // 11 + 7 bits zero lengths
constexpr u32 RunShortBase = 3;
constexpr int RunShortBits = 3;
constexpr u32 RunLongBase = 11;
constexpr int RunLongBits = 7;

// After SymEndOfBlock: first bit 1 = a table block follows (at the next byte
// boundary); first bit 0 = end of the entry, then one bit: 1 = the next solid entry
// starts with new tables, 0 = it continues with the current ones.
constexpr int EndNewTablesBits = 1;
constexpr int EndOfEntryBits = 2;

// PPM blocks: a byte equal to the escape symbol is followed by one of these.
constexpr int DefaultPpmEscape = 2;
constexpr int PpmEscNewTables = 0;  // a block header follows
constexpr int PpmEscEndOfEntry = 2;
constexpr int PpmEscFilter = 3;  // a filter record in PPM symbols
constexpr int PpmEscMatch = 4;   // 3 distance bytes (distance - 2), 1 length byte (length - 32)
constexpr int PpmEscRun = 5;     // 1 byte: length - 4 at distance 1
constexpr u32 PpmMatchMinDistance = 2;
constexpr u32 PpmMatchMinLength = 32;
constexpr u32 PpmRunMinLength = 4;
constexpr u32 PpmMaxMatchLength = 255 + PpmMatchMinLength;  // 287

}  // namespace lz
}  // namespace zoq
