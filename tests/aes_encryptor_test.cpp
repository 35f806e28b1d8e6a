#include "pack/aes_encryptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aes_vectors.h"
#include "crypt/aes_decryptor.h"

namespace zoq {
namespace {

std::vector<u8> pseudoRandom(size_t n, u32 seed) {
  std::vector<u8> v(n);
  for (auto& b : v) b = u8((seed = seed * 1103515245u + 12345u) >> 16);
  return v;
}

// The CBC encryption example (and the standard's one block) in one call and block by block.
TEST(AesEncryptor, KnownAnswers) {
  const aestest::CbcExample cbc;
  const std::vector<u8>&key = cbc.key, &iv = cbc.iv, &plain = cbc.plain, &cipher = cbc.cipher;
  for (int piece : {64, 16}) {
    AesEncryptor aes;
    aes.init(key.data(), iv.data());
    std::vector<u8> buf = plain;
    for (int pos = 0; pos < 64; pos += piece)
      ASSERT_EQ(aes.encryptCbc(buf.data() + pos, piece, buf.data() + pos), piece);
    EXPECT_EQ(buf, cipher) << piece;
  }
  const aestest::BlockExample block;
  const std::vector<u8> zero(16, 0);
  std::vector<u8> one = block.plain;
  AesEncryptor aes;
  aes.init(block.key.data(), zero.data());
  ASSERT_EQ(aes.encryptCbc(one.data(), 16, one.data()), 16);
  EXPECT_EQ(one, block.cipher);
}

// Encrypting then decrypting gives the data back for many keys and sizes; a tail
// shorter than a block is left alone by both.
TEST(AesEncryptor, RoundTripsThroughTheDecryptor) {
  for (u32 seed = 1; seed <= 20; seed++) {
    const std::vector<u8> key = pseudoRandom(16, seed), iv = pseudoRandom(16, seed + 1000);
    const std::vector<u8> plain = pseudoRandom(seed * 37, seed + 2000);
    std::vector<u8> enc(plain.size());
    AesEncryptor e;
    e.init(key.data(), iv.data());
    const int whole = int(plain.size() / 16 * 16);
    ASSERT_EQ(e.encryptCbc(plain.data(), int(plain.size()), enc.data()), whole);
    std::copy(plain.begin() + whole, plain.end(), enc.begin() + whole);
    if (whole > 0) {
      EXPECT_NE(std::vector<u8>(enc.begin(), enc.begin() + whole),
                std::vector<u8>(plain.begin(), plain.begin() + whole));
    }
    AesDecryptor d;
    d.init(key.data(), iv.data());
    ASSERT_EQ(d.decryptCbc(enc.data(), int(enc.size()), enc.data()), whole);
    EXPECT_EQ(enc, plain) << seed;
  }
}

}  // namespace
}  // namespace zoq
