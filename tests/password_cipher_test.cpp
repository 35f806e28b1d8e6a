#include "crypt/password_cipher.h"

#include <gtest/gtest.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "fs/platform.h"
#include "fs/text_conv.h"
#include "pack/aes_encryptor.h"
#include "test_env.h"

namespace zoq {
namespace {

std::string hex(const u8* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) s += digits[p[i] >> 4], s += digits[p[i] & 15];
  return s;
}

const u8 salt1[PasswordSaltSize] = {1, 2, 3, 4, 5, 6, 7, 8};
const u8 salt2[PasswordSaltSize] = {1, 2, 3, 4, 5, 6, 7, 9};

std::string alphabet127() {
  std::string s;
  for (int i = 0; i < 127; i++) s += char('a' + i % 26);
  return s;
}

class PasswordCipherTest : public ::testing::Test {
 protected:
  void SetUp() override { clearPasswordKeyCache(); }
  void TearDown() override { clearPasswordKeyCache(); }

  // Derivations the call needed: 0 when the key came from the cache.
  static u32 derivationsFor(PasswordCipher& c, const char* password, const u8* salt, bool copyBlocks) {
    const u32 before = passwordKeyDerivations();
    c.setKey(password, salt, copyBlocks, false);
    return passwordKeyDerivations() - before;
  }
};

// Key and vector as an independent model of the derivation computes them. Up to 28
// characters with a salt (32 without) the hash flag makes no difference, because no
// complete block is ever taken from the input; beyond that the in-place transforms
// change the input between rounds and with it the key.
TEST_F(PasswordCipherTest, KnownKeys) {
  const struct {
    std::string password;
    const u8* salt;
    bool copyBlocks;
    const char* key;
    const char* iv;
  } cases[] = {
      {"password", salt1, true, "413960312dec09cdfb250251fe1be37c", "e32ca60bca0ab1c28908804ee237a3a8"},
      {"password", salt1, false, "413960312dec09cdfb250251fe1be37c", "e32ca60bca0ab1c28908804ee237a3a8"},
      {"test", nullptr, true, "03d258b7e206d1383ba5908eac46e2b4", "8dbd356c9b09d8177830b944645f626b"},
      {"The quick brown fox jumps over 13 lazy dogs", salt1, true, "515bbeb3cfe3d84ae29f7c94e18bdca0",
       "6f1fd10575227a15b67977c721089a5c"},
      {"The quick brown fox jumps over 13 lazy dogs", salt1, false, "65fa520de6e9b79ac1e4819e3ba952c4",
       "6ff7715ce6ac2a725902f2e914521a59"},
      {alphabet127(), nullptr, true, "57c9373006860197f2e8ffc7455370ab", "e2b2a5ab0b6c71540b945683197a5952"},
      {alphabet127(), nullptr, false, "527d1d23da5a6328cf160448a3780165", "e2c542e8a611b4d4f803ebce0a747fb0"},
      // Only the first 127 bytes take part.
      {alphabet127() + "zzzz", nullptr, false, "527d1d23da5a6328cf160448a3780165",
       "e2c542e8a611b4d4f803ebce0a747fb0"},
  };
  for (const auto& c : cases) {
    PasswordCipher cipher;
    cipher.setKey(c.password.c_str(), c.salt, c.copyBlocks, false);
    EXPECT_EQ(hex(cipher.key, 16), c.key) << c.password << " " << c.copyBlocks;
    EXPECT_EQ(hex(cipher.iv, 16), c.iv) << c.password << " " << c.copyBlocks;
    u8 key[16], iv[16];
    derivePasswordKey(c.password.c_str(), c.salt, c.copyBlocks, key, iv);
    EXPECT_EQ(hex(key, 16), c.key);
    EXPECT_EQ(hex(iv, 16), c.iv);
  }
}

// The password goes through the ANSI code page, so the same bytes give different keys on machines
// with different code pages: "Gr\xFC\xDF" "e\x80" is U+00FC U+00DF ... U+20AC in 1252, and
// "\x82\xA0" "a" is U+3042 U+0061 in 932.
TEST_F(PasswordCipherTest, NonAsciiPasswordsFollowTheCodePage) {
  wchar16 euro[4];
  if (!ansiToWide("\x80", euro, 4) || euro[0] != 0x20AC) GTEST_SKIP() << "the ANSI code page is not 1252";
  PasswordCipher c;
  c.setKey(
      "Gr\xFC\xDF"
      "e\x80",
      salt1, true, false);
  EXPECT_EQ(hex(c.key, 16), "d1f1fc07033ed9444bb48363138cf5e1");
  EXPECT_EQ(hex(c.iv, 16), "11f8135cfa7237e248ab2f6a11696cb9");
#ifndef _WIN32
  ASSERT_TRUE(posix::setCodePages(932, 437));
  u8 key[16], iv[16];
  derivePasswordKey(
      "\x82\xA0"
      "a",
      salt1, true, key, iv);
  EXPECT_TRUE(posix::setCodePages(1252, 437));
  EXPECT_EQ(hex(key, 16), "1ac8f0cc4baafbeb8864635bf96ab4e4");
  EXPECT_EQ(hex(iv, 16), "f816986898a18688d9b64667b477cfee");
#endif
}

// Four entries replaced oldest first: a hit does not protect an entry from its turn.
// Password, salt presence, salt bytes and the hash flag all tell entries apart.
TEST_F(PasswordCipherTest, CacheKeepsTheLastFourDerivations) {
  PasswordCipher c;
  EXPECT_EQ(derivationsFor(c, "one", salt1, true), 1u);  // slot 0
  EXPECT_EQ(derivationsFor(c, "one", salt1, true), 0u);
  EXPECT_EQ(derivationsFor(c, "one", salt2, true), 1u);    // slot 1
  EXPECT_EQ(derivationsFor(c, "one", nullptr, true), 1u);  // slot 2
  EXPECT_EQ(derivationsFor(c, "one", salt1, false), 1u);   // slot 3
  const std::string shortKey = hex(c.key, 16);
  EXPECT_EQ(derivationsFor(c, "one", salt1, true), 0u);
  EXPECT_EQ(hex(c.key, 16), shortKey) << "a short password gives the same key under both flags";
  EXPECT_EQ(derivationsFor(c, "two", salt1, true), 1u);   // replaces slot 0 ("one", salt1, true)
  EXPECT_EQ(derivationsFor(c, "one", salt2, true), 0u);   // slot 1 still there
  EXPECT_EQ(derivationsFor(c, "one", salt1, true), 1u);   // recomputed, replaces slot 1
  EXPECT_EQ(derivationsFor(c, "one", salt2, true), 1u);   // ... so this one is gone, replaces slot 2
  EXPECT_EQ(derivationsFor(c, "one", salt1, false), 0u);  // slot 3 untouched
  EXPECT_EQ(derivationsFor(c, "two", salt1, true), 0u);
  clearPasswordKeyCache();
  EXPECT_EQ(derivationsFor(c, "two", salt1, true), 1u);
}

// An empty password or noKey derives nothing and leaves the cipher exactly as it was.
TEST_F(PasswordCipherTest, EmptyPasswordAndNoKeyKeepThePreviousState) {
  PasswordCipher c;
  c.setKey("first", salt1, true, false);
  u8 buf[32] = {};
  c.decrypt(buf, 32);
  AesDecryptor before = c.aes;
  const std::string key = hex(c.key, 16);
  const u32 derivations = passwordKeyDerivations();
  c.setKey("", salt2, true, false);
  c.setKey(nullptr, salt2, true, false);
  c.setKey("second", salt2, true, true);
  EXPECT_EQ(passwordKeyDerivations(), derivations);
  EXPECT_EQ(0, memcmp(&before, &c.aes, sizeof before));
  EXPECT_EQ(hex(c.key, 16), key);
}

// What the writer encrypts with the derived key, the cipher decrypts in pieces of
// whole blocks; setKey restarts the chain from the derived vector.
TEST_F(PasswordCipherTest, DecryptsWhatTheWriterEncrypts) {
  std::vector<u8> plain(1000);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = u8(i * 31 + 7);
  u8 key[16], iv[16];
  derivePasswordKey("secret", salt2, true, key, iv);
  AesEncryptor enc;
  enc.init(key, iv);
  std::vector<u8> packed = plain;
  ASSERT_EQ(enc.encryptCbc(packed.data(), 992, packed.data()), 992);
  for (int round = 0; round < 2; round++) {
    PasswordCipher c;
    c.setKey("secret", salt2, true, false);
    std::vector<u8> buf = packed;
    int pos = 0;
    for (int piece : {16, 160, 512, 304}) pos += c.decrypt(buf.data() + pos, piece);
    EXPECT_EQ(pos, 992);
    EXPECT_EQ(c.decrypt(buf.data() + pos, 8), 0);
    EXPECT_EQ(buf, plain) << round;
  }
}

// Key, vector and cipher state are gone once the cipher is destroyed.
TEST_F(PasswordCipherTest, DestructionWipesTheSecrets) {
  alignas(PasswordCipher) u8 storage[sizeof(PasswordCipher)];
  PasswordCipher* c = new (storage) PasswordCipher;
  c->setKey("wipe me", salt1, true, false);
  c->~PasswordCipher();
  for (size_t i = 0; i < sizeof storage; i++) ASSERT_EQ(storage[i], 0) << i;
}

}  // namespace
}  // namespace zoq
