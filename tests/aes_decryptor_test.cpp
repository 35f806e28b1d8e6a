/*
 * Tests the AES tables, the key expansion and the CBC decryptor against published known answers.
 * The tables test checks sample S-box values, that each inverse S-box entry undoes its S-box
 * entry, the round constants, and that building a second time leaves every byte the same. The
 * decryptor tests feed data whole, split into pieces, in place and into another buffer, and
 * confirm that the chain carries over between calls. Lengths that are not whole blocks, a null
 * input and wiping are checked last.
 */
#include "crypt/aes_decryptor.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "aes_vectors.h"
#include "crypt/aes_tables.h"

namespace zoq {
namespace {

using aestest::unhex;

// Built once at namespace scope, so every test reads the same key, vector and blocks.
const aestest::CbcExample cbc;

TEST(AesTables, SboxesAreInversesAndRebuildingChangesNothing) {
  buildAesTables();
  EXPECT_EQ(aesTables.sbox[0x00], 0x63);
  EXPECT_EQ(aesTables.sbox[0x53], 0xED);
  EXPECT_EQ(aesTables.invSbox[0x00], 0x52);
  // ASSERT stops at the first x whose round trip fails and prints that x.
  for (int x = 0; x < 256; x++) ASSERT_EQ(aesTables.invSbox[aesTables.sbox[x]], x) << x;
  const u8 expectedConstants[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
  EXPECT_EQ(0, memcmp(aesTables.roundConstants, expectedConstants, 10));
  // A bytewise copy of the tables is taken before rebuilding, so memcmp shows whether the second
  // build changed anything.
  static AesTables before;
  before = aesTables;
  buildAesTables();
  EXPECT_EQ(0, memcmp(&before, &aesTables, sizeof before));
}

// The key expansion example of the standard's appendix A.1.
TEST(AesTables, KeyExpansionExample) {
  // AES-128 has eleven round keys of four 32-bit columns: the cipher key itself and one for each
  // of ten rounds.
  u32 rk[11][4];
  aesExpandKey(cbc.key.data(), rk);
  const char* expected[11] = {"2b7e151628aed2a6abf7158809cf4f3c", "a0fafe1788542cb123a339392a6c7605",
                              "f2c295f27a96b9435935807a7359f67f", "3d80477d4716fe3e1e237e446d7a883b",
                              "ef44a541a8525b7fb671253bdb0bad00", "d4d1c6f87c839d87caf2b8bc11f915bc",
                              "6d88a37a110b3efddbf98641ca0093fd", "4e54f70e5f5fc9f384a64fb24ea6dc4f",
                              "ead27321b58dbad2312bf5607f8d292f", "ac7766f319fadc2128d12941575c006e",
                              "d014f9a8c9ee2589e13f0cc8b6630ca6"};
  for (int r = 0; r <= 10; r++) {
    u8 bytes[16];
    // Each column goes back to four bytes so that a round key can be compared with its hex row.
    for (int c = 0; c < 4; c++) aesStoreColumn(bytes + 4 * c, rk[r][c]);
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 16), unhex(expected[r])) << "round " << r;
  }
}

// The standard's one-block example: CBC with a zero vector is the bare cipher.
TEST(AesDecryptor, StandardExampleBlock) {
  const aestest::BlockExample block;
  const std::vector<u8> zero(16, 0);
  std::vector<u8> data = block.cipher;
  AesDecryptor aes;
  aes.init(block.key.data(), zero.data());
  EXPECT_EQ(aes.mode, 1);
  EXPECT_EQ(aes.decryptCbc(data.data(), 16, data.data()), 16);
  EXPECT_EQ(data, block.plain);
}

// The CBC decryption example, whole and in pieces, in place and into another
// buffer: the chain carries over between calls and the results agree.
TEST(AesDecryptor, CbcExampleInPiecesAndInPlace) {
  // Every split adds up to the 64 bytes of the example and cuts only at block boundaries.
  const std::vector<std::vector<int>> splits = {{64}, {16, 16, 16, 16}, {32, 32}, {16, 48}, {48, 16}};
  for (const auto& split : splits)
    for (bool inPlace : {false, true}) {
      AesDecryptor aes;
      aes.init(cbc.key.data(), cbc.iv.data());
      // out starts filled with 0xEE, so any byte left unwritten shows up as a mismatch.
      std::vector<u8> in = cbc.cipher, out(64, 0xEE);
      int pos = 0;
      for (int n : split) {
        u8* dst = inPlace ? in.data() + pos : out.data() + pos;
        ASSERT_EQ(aes.decryptCbc(in.data() + pos, n, dst), n);
        pos += n;
      }
      EXPECT_EQ(inPlace ? in : out, cbc.plain) << split.size() << " pieces, in place " << inPlace;
      // After the last block the chain must hold the final cipher block, because CBC decryption
      // XORs each block with the one before it.
      EXPECT_EQ(std::vector<u8>(aes.chain, aes.chain + 16),
                std::vector<u8>(cbc.cipher.end() - 16, cbc.cipher.end()));
    }
}

TEST(AesDecryptor, LengthsThatAreNotWholeBlocks) {
  AesDecryptor aes;
  aes.init(cbc.key.data(), cbc.iv.data());
  std::vector<u8> buf = cbc.cipher;
  // Zero, negative, null and 15-byte requests each return 0 and leave both the buffer and the
  // chain as they were.
  EXPECT_EQ(aes.decryptCbc(buf.data(), 0, buf.data()), 0);
  EXPECT_EQ(aes.decryptCbc(buf.data(), -16, buf.data()), 0);
  EXPECT_EQ(aes.decryptCbc(nullptr, 16, buf.data()), 0);
  EXPECT_EQ(aes.decryptCbc(buf.data(), 15, buf.data()), 0);
  EXPECT_EQ(buf, cbc.cipher) << "nothing decrypted so far";
  // 20 bytes: one block; the 4 bytes after it stay as they were, and the chain moves one block.
  EXPECT_EQ(aes.decryptCbc(buf.data(), 20, buf.data()), 16);
  EXPECT_EQ(std::vector<u8>(buf.begin(), buf.begin() + 16),
            std::vector<u8>(cbc.plain.begin(), cbc.plain.begin() + 16));
  EXPECT_EQ(std::vector<u8>(buf.begin() + 16, buf.end()),
            std::vector<u8>(cbc.cipher.begin() + 16, cbc.cipher.end()));
  // Decrypting can resume at offset 16 because the chain now holds the first cipher block.
  EXPECT_EQ(aes.decryptCbc(buf.data() + 16, 48, buf.data() + 16), 48);
  EXPECT_EQ(buf, cbc.plain);
}

TEST(AesDecryptor, WipeClearsKeyMaterial) {
  AesDecryptor aes;
  aes.init(cbc.key.data(), cbc.iv.data());
  aes.wipe();
  // After wipe, the object must match a freshly constructed decryptor byte for byte.
  const AesDecryptor zero;
  EXPECT_EQ(0, memcmp(&aes, &zero, sizeof aes));
}

}  // namespace
}  // namespace zoq
