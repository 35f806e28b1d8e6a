// PasswordDecryptor: the password cipher behind the reader's decryption seam.
// One per header reader and one per data pipeline; each key setup restarts the
// chaining from the derived initial vector, as every header and every entry does.
#pragma once

#include "archive/block_decryptor.h"
#include "crypt/password_cipher.h"

namespace zoq {

// Entries of format versions below this use a cipher this module does not have.
constexpr int FirstPasswordCipherVersion = 29;
// From this version on the key derivation hashes copies of whole input blocks.
constexpr int CopyBlocksVersion = 36;

class PasswordDecryptor : public BlockDecryptor {
 public:
  // Derives (or takes from the cache) the key for the password, the 8-byte salt or
  // null, and the copy-blocks flag. False, leaving the cipher unusable, for an empty
  // password.
  bool setKey(const char* password, const u8* salt, bool copyBlocks);
  void decryptBlocks(u8* data, size_t size) override;

 private:
  PasswordCipher cipher;
  bool keyed = false;
};

}  // namespace zoq
