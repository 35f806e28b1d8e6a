// The LZ decoder alone over a packed stream in memory (see decoder_input.h for
// the input form): Huffman tables, matches, filter records and the filters they
// run, and PPM blocks where the stream switches to them.
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const zoq::u8* data, size_t size) {
  using namespace zoq::fuzz;
  if (size < DecoderInputPrefix) return 0;
  decodeInput(data[0], expectedSizeOf(data), data + DecoderInputPrefix, size - DecoderInputPrefix);
  return 0;
}
