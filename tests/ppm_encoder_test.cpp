// PPM encoder: round trips through the decoder over text, binary data, bytes equal to
// the escape byte (default and chosen), all orders' kinds and edge sizes; a small heap
// under several MB of varied data, which restarts the model on both sides alike;
// solid entries that continue the model; and the writer's --ppm archives.
#include "pack/ppm_encoder.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "packed_decode.h"
#include "test_env.h"
#include "vocabulary_text.h"

namespace zoq {
namespace {

using Bytes = std::vector<u8>;

Bytes wordText(size_t size, u32 seed) {
  return vocabularyText(size, seed,
                        {"the ", "model ", "of ", "contexts ", "predicts ", "each ", "byte ", "from ",
                         "what ", "came ", "before, ", "and ", "escapes ", "when\n"});
}

class PpmRoundTrip : public ::testing::Test {
 protected:
  // Packs the entries as one run and decodes them in order with one decoder.
  void roundTrip(const std::vector<Bytes>& entries, int order, u32 mb, int escape, bool solid,
                 std::vector<size_t>* sizes = nullptr) {
    PpmEncoder enc;
    ASSERT_TRUE(enc.init(order, mb, escape));
    std::vector<Bytes> packed;
    for (size_t i = 0; i < entries.size(); i++) {
      CollectSink sink;
      enc.startEntry(solid && i > 0, &sink);
      const Bytes& e = entries[i];
      // Uneven pieces.
      for (size_t at = 0, step = 1; at < e.size(); at += step, step = step * 5 + 1)
        ASSERT_TRUE(enc.write(e.data() + at, std::min(step, e.size() - at)));
      ASSERT_TRUE(enc.finishEntry());
      EXPECT_EQ(enc.packedSize(), sink.bytes.size());
      packed.push_back(sink.bytes);
      if (sizes) sizes->push_back(sink.bytes.size());
    }
    for (size_t i = 0; i < entries.size(); i++) {
      const Bytes got = decodeEntry(decoder, io, packed[i], entries[i].size(), solid && i > 0);
      ASSERT_EQ(got.size(), entries[i].size()) << "entry " << i;
      ASSERT_TRUE(got == entries[i]) << "entry " << i;
      EXPECT_FALSE(decoder.ppmFailed);
    }
    // Both sides ran out of memory at the same points.
    EXPECT_EQ(decoder.model.model.memoryRestarts, enc.contextModel().memoryRestarts);
    encoderRestarts = enc.contextModel().memoryRestarts;
  }
  MemoryStreams io;
  LzDecoder decoder{io, io};
  u32 encoderRestarts = 0;
};

TEST_F(PpmRoundTrip, DataKindsOrdersAndEscapeBytes) {
  Bytes escapes;  // the default escape byte 2, alone, doubled, next to 0..5
  for (int i = 0; i < 3000; i++) {
    const u8 pattern[] = {2, 2, 0, 2, 1, 2, 3, 2, 4, 2, 5, 2, 2, 2, 'x'};
    escapes.push_back(pattern[i % 15]);
  }
  Bytes allValues;
  for (int r = 0; r < 40; r++)
    for (int v = 0; v < 256; v++) allValues.push_back(u8(v * (r + 1)));
  Bytes mixed = wordText(30000, 3);
  const Bytes noise = randomBytes(20000, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  const Bytes more = wordText(30000, 5);
  mixed.insert(mixed.end(), more.begin(), more.end());
  struct Case {
    const char* what;
    Bytes data;
    int order;
    u32 mb;
    int escape;
  } cases[] = {
      {"empty", {}, 6, 1, -1},
      {"one escape byte", {2}, 6, 1, -1},
      {"one byte", {'q'}, 2, 1, -1},
      {"text, order 6", wordText(200000, 1), 6, 16, -1},
      {"text, order 2", wordText(50000, 2), 2, 1, -1},
      {"text, order 16", wordText(50000, 2), 16, 4, -1},
      {"text, order 64", wordText(80000, 6), 64, 8, -1},
      {"random bytes", randomBytes(60000, 7), 6, 2, -1},
      {"text then noise then text", mixed, 8, 2, -1},
      {"escape bytes, default escape", escapes, 4, 1, -1},
      {"escape bytes, escape 'e' in text", wordText(40000, 8), 5, 1, 'e'},
      {"every byte value, escape 0", allValues, 3, 1, 0},
      {"every byte value, escape 255", allValues, 22, 1, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    roundTrip({c.data}, c.order, c.mb, c.escape, false);
  }
}

TEST_F(PpmRoundTrip, SmallHeapRestartsTheModelOnBothSides) {
  Bytes data;
  for (u32 part = 0; data.size() < (3u << 20); part++) {
    const Bytes piece = part % 3 == 1 ? randomBytes(150000, part) : wordText(400000, part);
    data.insert(data.end(), piece.begin(), piece.end());
    // Structured records: counters and a slowly changing field.
    for (u32 i = 0; i < 20000; i++) {
      const u8 rec[] = {u8(i), u8(i >> 8), u8(part), u8(i * 7 / 1000), 0, 2};
      data.insert(data.end(), rec, rec + 6);
    }
  }
  roundTrip({data}, 16, 1, -1, false);
  EXPECT_GT(encoderRestarts, 2u);
}

TEST_F(PpmRoundTrip, SolidEntriesContinueTheModel) {
  const Bytes a = wordText(60000, 21), b = wordText(40000, 22);
  std::vector<size_t> sizes;
  roundTrip({a, a, b, {}, {2, 2, 2}}, 64, 16, -1, true, &sizes);
  // The repeated entry costs much less than the first: the long contexts know it.
  EXPECT_LT(sizes[1] * 4, sizes[0] * 3);
  // Not solid, the same entry costs the same again.
  sizes.clear();
  roundTrip({a, a}, 64, 16, -1, false, &sizes);
  EXPECT_EQ(sizes[0], sizes[1]);
}

TEST(PpmEncoder, OrdersAndMemoryAHeaderCanCarry) {
  for (int o : {2, 3, 16, 19, 22, 61, 64}) EXPECT_TRUE(PpmEncoder::validOrder(o)) << o;
  for (int o : {-1, 0, 1, 17, 18, 20, 63, 65, 67}) EXPECT_FALSE(PpmEncoder::validOrder(o)) << o;
  PpmEncoder enc;
  EXPECT_TRUE(enc.init(6, 256));
  EXPECT_FALSE(enc.init(6, 257));
  EXPECT_FALSE(enc.init(6, 0));
  EXPECT_FALSE(enc.init(17, 1));
  // The header of a new model: flags, memory byte, escape byte when not the default.
  EXPECT_TRUE(enc.init(64, 3, 'Z'));
  enc.startBlock(true);
  EXPECT_EQ(enc.takeBytes(), (Bytes{0xFF, 0x02, 'Z'}));
  EXPECT_TRUE(enc.init(19, 1));
  enc.decoderEscape = 2;
  enc.startBlock(true);
  EXPECT_EQ(enc.takeBytes(), (Bytes{0xB0, 0x00}));
  enc.startBlock(false);
  EXPECT_EQ(enc.takeBytes(), (Bytes{0x80}));
}

}  // namespace
}  // namespace zoq
