#include "pack/aes_encryptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt/aes_decryptor.h"

namespace zoq {
namespace {

std::vector<u8> unhex(const std::string& s) {
  std::vector<u8> v;
  for (size_t i = 0; i + 1 < s.size(); i += 2) v.push_back(u8(std::stoi(s.substr(i, 2), nullptr, 16)));
  return v;
}

std::vector<u8> pseudoRandom(size_t n, u32 seed) {
  std::vector<u8> v(n);
  for (auto& b : v) b = u8((seed = seed * 1103515245u + 12345u) >> 16);
  return v;
}

// The CBC encryption example of the published block-cipher-modes examples, in one call and block by block.
TEST(AesEncryptor, CbcExample) {
  const std::vector<u8> key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<u8> iv = unhex("000102030405060708090a0b0c0d0e0f");
  const std::vector<u8> plain = unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::vector<u8> cipher = unhex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  for (int piece : {64, 16}) {
    AesEncryptor aes;
    aes.init(key.data(), iv.data());
    std::vector<u8> buf = plain;
    for (int pos = 0; pos < 64; pos += piece)
      ASSERT_EQ(aes.encryptCbc(buf.data() + pos, piece, buf.data() + pos), piece);
    EXPECT_EQ(buf, cipher) << piece;
  }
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
