// PpmModel: the decoding side of PPM blocks. startBlock reads a block header (a new
// model with its order and heap size, or the old model continued, and optionally a
// new escape byte) and starts the range decoder; nextSymbol yields the next byte,
// or -1 once the stream proves corrupt. The model and its heap outlive blocks and
// solid entries; a header asking for order 1 releases them.
#pragma once

#include "fs/base.h"
#include "unpack/bit_reader.h"
#include "unpack/ppm_context_model.h"
#include "unpack/range_decoder.h"

namespace zoq {

namespace ppm {
// Block header flags (the first byte; 0x80 marks a PPM block).
constexpr u8 FlagEscape = 0x40;    // an escape byte follows
constexpr u8 FlagNewModel = 0x20;  // a new model: order in the low 5 bits, then a memory byte
constexpr u8 OrderMask = 0x1F;

// The order a new-model header asks for: low bits + 1, spread out above 16.
inline int orderOfFlags(u8 flags) {
  int order = (flags & OrderMask) + 1;
  if (order > 16) order = 16 + (order - 16) * 3;
  return order;
}
}  // namespace ppm

class PpmModel {
 public:
  explicit PpmModel(BitReader& input);

  // Reads a block header at the input's byte position; may set escapeSymbol. False
  // when there is no model to continue or the header asks for order 1 (which also
  // releases the model).
  bool startBlock(int& escapeSymbol);
  // The next byte, or -1.
  int nextSymbol();

  PpmContextModel model;
  RangeDecoder coder;

 private:
  BitReader& input;
};

}  // namespace zoq
