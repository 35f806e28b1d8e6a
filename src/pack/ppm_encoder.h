// PpmEncoder: packs entries into PPM blocks, with the decoder's own context model
// (PpmContextModel) and a range encoder in place of the decoder. Bytes equal to the
// escape byte and the end of an entry go through the escape protocol of the packed
// stream. A non-solid entry starts a new model; a solid one continues it behind a
// header that only restarts the range coder (so a solid run must be PPM throughout).
#pragma once

#include <vector>

#include "fs/base.h"
#include "pack/lz_encoder.h"
#include "pack/range_encoder.h"
#include "unpack/ppm_context_model.h"

namespace zoq {

class PpmEncoder {
 public:
  static constexpr int DefaultOrder = 6;
  static constexpr u32 DefaultMemoryMB = 16;
  static constexpr u32 MaxMemoryMB = 256;

  // Orders a header can ask for: 2..16, then 19, 22, ..., 64.
  static bool validOrder(int order);

  // False for an order or heap size that a header cannot carry. escape: the escape
  // byte to use (the stream's default unless given).
  bool init(int order, u32 memoryMB, int escape = -1);

  // As for LzEncoder.
  void startEntry(bool solid, PackedSink* sink);
  // False when the sink failed or the model met a state it cannot code.
  bool write(const u8* data, size_t size);
  bool finishEntry();
  u64 packedSize() const { return packed; }

  // Pieces of a stream, for streams that mix block kinds. startBlock writes a block
  // header (newModel: with order and memory; else the model goes on) and starts the
  // range coder; putByte codes a byte (escaping the escape byte); putEscape codes
  // the escape byte and a code after it; endBlock flushes the range coder, which
  // must follow the codes that end a block (0: new tables, 2: end of entry).
  void startBlock(bool newModel);
  bool putByte(u8 b);
  bool putEscape(u8 code);
  // A symbol as it is, for the bytes that follow an escape code (match, filter).
  bool putRaw(u8 s) { return encodeSymbol(s); }
  void endBlock();
  // Bytes made since the last take.
  std::vector<u8> takeBytes();
  // The escape byte the decoder holds after what was written; a non-solid entry
  // resets it there.
  int decoderEscape = 2;
  const PpmContextModel& contextModel() const { return model; }

 private:
  bool encodeSymbol(u8 s);
  bool drain(bool all);

  int order = 0;
  u32 memoryMB = 0;
  int escape = 2;
  PpmContextModel model;
  RangeEncoder coder;
  std::vector<u8> out;
  PackedSink* sink = nullptr;
  u64 packed = 0;
  bool failed = false;
};

}  // namespace zoq
