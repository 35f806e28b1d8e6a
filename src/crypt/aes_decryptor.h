// AES-128 decryption in CBC mode, for encrypted headers and entry data. The
// chaining value carries over from call to call, so a stream may be decrypted
// in pieces of any multiple of 16 bytes; input and output may be the same buffer.
#pragma once

#include "fs/base.h"

namespace zoq {

class AesDecryptor {
 public:
  // Builds the shared tables when needed, expands the key and turns round keys
  // 1..9 around for the equivalent inverse cipher; the chain starts at initialVector.
  void init(const u8 key[16], const u8 initialVector[16]);
  // Decrypts floor(length / 16) blocks and returns their size in bytes; a shorter
  // tail is left alone. 0 when input is absent or length is not positive.
  int decryptCbc(const u8* input, int length, u8* output);
  // Overwrites the key material and the chain.
  void wipe();

  int mode = 0;  // 1: round keys prepared for decryption
  u8 chain[16] = {};
  u32 roundKeys[11][4] = {};  // column words, row 0 in the low byte
};

}  // namespace zoq
