// AES-128 encryption in CBC mode for the writer: the counterpart of
// AesDecryptor over the same tables and key schedule. The chaining value carries
// over between calls; input and output may be the same buffer.
#pragma once

#include "fs/base.h"

namespace zoq {

class AesEncryptor {
 public:
  void init(const u8 key[16], const u8 initialVector[16]);
  // Encrypts floor(length / 16) blocks and returns their size in bytes; a shorter
  // tail is left alone (the writer pads to whole blocks). 0 when input is absent
  // or length is not positive.
  int encryptCbc(const u8* input, int length, u8* output);
  // Overwrites the key material and the chain.
  void wipe();

  u8 chain[16] = {};
  u32 roundKeys[11][4] = {};
};

}  // namespace zoq
