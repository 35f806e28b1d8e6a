// The decoder on streams that open with a PPM block: the block header's top bit
// is forced on, so every input reaches the context model and the range decoder.
// A new model's heap is held to 1..8 MB (the header's memory byte is masked), which
// keeps each input fast; the model's full-heap paths are reached all the same.
#include <vector>

#include "decoder_input.h"
#include "unpack/ppm_model.h"

extern "C" int LLVMFuzzerTestOneInput(const zoq::u8* data, size_t size) {
  using namespace zoq;
  using namespace zoq::fuzz;
  if (size < DecoderInputPrefix + 1) return 0;
  std::vector<u8> stream(data + DecoderInputPrefix, data + size);
  stream[0] |= 0x80;
  if ((stream[0] & ppm::FlagNewModel) && stream.size() > 1) stream[1] &= 7;
  decodeInput(data[0], expectedSizeOf(data), stream.data(), stream.size());
  return 0;
}
