// LzDecoder: turns the packed stream of one entry (or of a compressed comment)
// back into its bytes over a 4 MB sliding window, pulling packed bytes from a
// PackedSource and pushing unpacked ones into an UnpackedSink. Filter
// records in the stream attach filters to stretches of the window, which are
// written filtered. Solid entries continue the previous entry's window, tables,
// distances and filters. A corrupt or truncated stream ends the call early; the
// caller's CRC check tells the user, and dataRefused() tells of a stream whose
// output must not be trusted even when its CRC matches.
#pragma once

#include "fs/base.h"
#include "fs/growable_array.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_store.h"
#include "unpack/huffman_table.h"
#include "unpack/lz_tables.h"
#include "unpack/ppm_model.h"

namespace zoq {

class PackedSource;
class UnpackedSink;

class LzDecoder {
 public:
  // The unpacking versions whose data this decoder reads.
  static constexpr int Version29 = 29, Version36 = 36;
  // A flush happens once fewer bytes than this are free before the unwritten data
  // (and some are unwritten): more than any one step writes (LZ 260, PPM 287), so
  // no step can reach bytes not yet handed to the pipeline.
  static constexpr u32 FlushMargin = 300;

  enum class BlockKind { Lz = 0, Ppm = 1 };

  LzDecoder(PackedSource& source, UnpackedSink& sink);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Allocates the window (cleared) once, then a full reset. False when there is no
  // memory for it (a memory error, a stop: unpack then does nothing).
  bool initWindow();
  // Decodes one entry of expectedSize bytes. version: the entry's unpacking version
  // (others than 29 and 36 return at once and change nothing); solid: continue the
  // previous entry's stream.
  void unpack(int version, bool solid);
  // The last unpack was refused whatever its output: its filter programs took more
  // work than the data they filtered allows.
  bool dataRefused() const { return filters.workExceeded; }

  // Set by the caller before each unpack.
  u64 expectedSize;
  // Bytes accounted as delivered in the current call; may pass expectedSize by the
  // last flush, whose output is cut at expectedSize.
  u64 producedSize;

  // Stream state, visible for tests.
  bool haveTables;
  BlockKind blockKind;
  u32 decodePos;
  u32 writePos;
  u32 recentDistances[lz::RecentDistanceCount];
  u32 lastMatchDistance;
  u32 lastMatchLength;
  int escapeSymbol;
  bool ppmFailed;

 private:
  enum class Step { Go, Stop };

  void reset(bool solid);
  // Zeros what earlier entries left in the window.
  void clearWindow();
  bool readTableBlock();
  bool readBlockEnd();
  // The main loop; returns when the call is over (with or without the final flush).
  void decodeLoop();
  // LZ steps, as many as can run without the loop's checks (at least one).
  Step lzRun();
  u32 runLimit() const;
  Step endRun(u32 special);
  // The forms of lzRun: 32-bit builds (a bit cursor over the buffer) and 64-bit
  // ones (the bits in one register); the same steps with the same results.
  template <class Cursor>
  Step lzRunWith();
  Step lzRunWide();
  Step ppmStep();
  void pushDistance(u32 distance);
  // Copies a match to pos; returns the position behind it, not wrapped: it may lie
  // up to one match length past the window end.
  u32 copyBytes(u32 pos, u32 length, u32 distance);
  void copyMatch(u32 length, u32 distance);
  void flushWindow();
  void writeRange(u32 start, u32 end);
  void writeCapped(const u8* data, u32 size);

  // Filter records: framing in the LZ bit stream or in PPM symbols; the body goes to
  // the filter store.
  void resetFilters();
  bool readFilterFromLz();
  bool readFilterFromPpm();
  bool addFilter(u8 firstByte, u32 length);
  // The PPM block kind: a block header read by the model, and its symbols.
  bool startPpmBlock() { return model.startBlock(escapeSymbol); }
  int nextPpmSymbol() { return model.nextSymbol(); }

  UnpackedSink& sink;
  BitReader input;

 public:
  // The context model of PPM blocks; it lives across blocks and solid entries and is
  // left alone by resets. Visible for tests.
  PpmModel model;

 private:
  u8* window;
  // Window bytes [0, dirtyEnd) may hold data of an earlier entry; a non-solid reset
  // clears them so that a match reaching before the entry's start reads zeros.
  u32 dirtyEnd;
  u32 savedLowBits;
  int lowBitsRepeat;
  HuffmanTable mainTable;
  HuffmanTable distanceTable;
  HuffmanTable lowDistanceTable;
  HuffmanTable repeatLengthTable;
  HuffmanTable codeLengthTable;
  u8 previousLengths[lz::TableLengthCount];

 public:
  // Stored filters, pending blocks and the filter machine; visible for tests.
  FilterStore filters;

 private:
  // The body of the filter record being read.
  GrowableArray<u8> recordBody;
};

}  // namespace zoq
