// BlockDecryptor: the one thing the header reader and the data pipeline need from
// a cipher, decrypting whole 16-byte units in place, each call continuing the
// chain of the previous one. The password cipher of the crypto layer provides it.
#pragma once

#include "fs/base.h"

namespace zoq {

constexpr int CipherUnitSize = 16;

class BlockDecryptor {
 public:
  virtual ~BlockDecryptor() = default;
  // size is a multiple of CipherUnitSize.
  virtual void decryptBlocks(u8* data, size_t size) = 0;
};

}  // namespace zoq
