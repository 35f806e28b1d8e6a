#include "crypt/aes_decryptor.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypt/aes_tables.h"

namespace zoq {
namespace {

std::vector<u8> unhex(const std::string& s) {
  std::vector<u8> v;
  for (size_t i = 0; i + 1 < s.size(); i += 2) v.push_back(u8(std::stoi(s.substr(i, 2), nullptr, 16)));
  return v;
}

// CBC-AES128 of the published block-cipher-modes examples: key, IV, four blocks.
const std::vector<u8> cbcKey = unhex("2b7e151628aed2a6abf7158809cf4f3c");
const std::vector<u8> cbcIv = unhex("000102030405060708090a0b0c0d0e0f");
const std::vector<u8> cbcPlain = unhex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const std::vector<u8> cbcCipher = unhex(
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");

TEST(AesTables, SboxesAreInversesAndRebuildingChangesNothing) {
  buildAesTables();
  EXPECT_EQ(aesTables.sbox[0x00], 0x63);
  EXPECT_EQ(aesTables.sbox[0x53], 0xED);
  EXPECT_EQ(aesTables.invSbox[0x00], 0x52);
  for (int x = 0; x < 256; x++) ASSERT_EQ(aesTables.invSbox[aesTables.sbox[x]], x) << x;
  const u8 expectedConstants[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
  EXPECT_EQ(0, memcmp(aesTables.roundConstants, expectedConstants, 10));
  static AesTables before;
  before = aesTables;
  buildAesTables();
  EXPECT_EQ(0, memcmp(&before, &aesTables, sizeof before));
}

// The key expansion example of the standard's appendix A.1.
TEST(AesTables, KeyExpansionExample) {
  u32 rk[11][4];
  aesExpandKey(cbcKey.data(), rk);
  const char* expected[11] = {"2b7e151628aed2a6abf7158809cf4f3c", "a0fafe1788542cb123a339392a6c7605",
                              "f2c295f27a96b9435935807a7359f67f", "3d80477d4716fe3e1e237e446d7a883b",
                              "ef44a541a8525b7fb671253bdb0bad00", "d4d1c6f87c839d87caf2b8bc11f915bc",
                              "6d88a37a110b3efddbf98641ca0093fd", "4e54f70e5f5fc9f384a64fb24ea6dc4f",
                              "ead27321b58dbad2312bf5607f8d292f", "ac7766f319fadc2128d12941575c006e",
                              "d014f9a8c9ee2589e13f0cc8b6630ca6"};
  for (int r = 0; r <= 10; r++) {
    u8 bytes[16];
    for (int c = 0; c < 4; c++) aesStoreColumn(bytes + 4 * c, rk[r][c]);
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 16), unhex(expected[r])) << "round " << r;
  }
}

// The standard's example C.1: one block, so CBC with a zero vector is the bare cipher.
TEST(AesDecryptor, StandardExampleBlock) {
  const std::vector<u8> key = unhex("000102030405060708090a0b0c0d0e0f");
  const std::vector<u8> zero(16, 0);
  std::vector<u8> data = unhex("69c4e0d86a7b0430d8cdb78070b4c55a");
  AesDecryptor aes;
  aes.init(key.data(), zero.data());
  EXPECT_EQ(aes.mode, 1);
  EXPECT_EQ(aes.decryptCbc(data.data(), 16, data.data()), 16);
  EXPECT_EQ(data, unhex("00112233445566778899aabbccddeeff"));
}

// The CBC decryption example, whole and in pieces, in place and into another
// buffer: the chain carries over between calls and the results agree.
TEST(AesDecryptor, CbcExampleInPiecesAndInPlace) {
  const std::vector<std::vector<int>> splits = {{64}, {16, 16, 16, 16}, {32, 32}, {16, 48}, {48, 16}};
  for (const auto& split : splits)
    for (bool inPlace : {false, true}) {
      AesDecryptor aes;
      aes.init(cbcKey.data(), cbcIv.data());
      std::vector<u8> in = cbcCipher, out(64, 0xEE);
      int pos = 0;
      for (int n : split) {
        u8* dst = inPlace ? in.data() + pos : out.data() + pos;
        ASSERT_EQ(aes.decryptCbc(in.data() + pos, n, dst), n);
        pos += n;
      }
      EXPECT_EQ(inPlace ? in : out, cbcPlain) << split.size() << " pieces, in place " << inPlace;
      EXPECT_EQ(std::vector<u8>(aes.chain, aes.chain + 16),
                std::vector<u8>(cbcCipher.end() - 16, cbcCipher.end()));
    }
}

TEST(AesDecryptor, LengthsThatAreNotWholeBlocks) {
  AesDecryptor aes;
  aes.init(cbcKey.data(), cbcIv.data());
  std::vector<u8> buf = cbcCipher;
  EXPECT_EQ(aes.decryptCbc(buf.data(), 0, buf.data()), 0);
  EXPECT_EQ(aes.decryptCbc(buf.data(), -16, buf.data()), 0);
  EXPECT_EQ(aes.decryptCbc(nullptr, 16, buf.data()), 0);
  EXPECT_EQ(aes.decryptCbc(buf.data(), 15, buf.data()), 0);
  EXPECT_EQ(buf, cbcCipher) << "nothing decrypted so far";
  // 20 bytes: one block; the 4 bytes after it stay as they were, and the chain moves one block.
  EXPECT_EQ(aes.decryptCbc(buf.data(), 20, buf.data()), 16);
  EXPECT_EQ(std::vector<u8>(buf.begin(), buf.begin() + 16),
            std::vector<u8>(cbcPlain.begin(), cbcPlain.begin() + 16));
  EXPECT_EQ(std::vector<u8>(buf.begin() + 16, buf.end()),
            std::vector<u8>(cbcCipher.begin() + 16, cbcCipher.end()));
  EXPECT_EQ(aes.decryptCbc(buf.data() + 16, 48, buf.data() + 16), 48);
  EXPECT_EQ(buf, cbcPlain);
}

TEST(AesDecryptor, WipeClearsKeyMaterial) {
  AesDecryptor aes;
  aes.init(cbcKey.data(), cbcIv.data());
  aes.wipe();
  const AesDecryptor zero;
  EXPECT_EQ(0, memcmp(&aes, &zero, sizeof aes));
}

}  // namespace
}  // namespace zoq
