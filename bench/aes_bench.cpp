// Our side of the AES figure, shaped like the reference command so that the two
// processes can be timed alike: reads a file, decrypts it with AES-128 in CBC
// mode in 64 KB pieces and writes the result. Usage: aes_bench KEYHEX IVHEX IN OUT
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "crypt/aes_decryptor.h"

static bool parseHex(const char* s, unsigned char out[16]) {
  for (int i = 0; i < 16; i++) {
    unsigned v;
    if (sscanf(s + 2 * i, "%2x", &v) != 1) return false;
    out[i] = (unsigned char)v;
  }
  return true;
}

int main(int argc, char** argv) {
  unsigned char key[16], iv[16];
  if (argc != 5 || !parseHex(argv[1], key) || !parseHex(argv[2], iv)) {
    fprintf(stderr, "usage: %s KEYHEX IVHEX IN OUT\n", argv[0]);
    return 2;
  }
  FILE* in = fopen(argv[3], "rb");
  FILE* out = fopen(argv[4], "wb");
  if (!in || !out) {
    perror("aes_bench");
    return 1;
  }
  zoq::AesDecryptor aes;
  aes.init(key, iv);
  std::vector<unsigned char> buf(64 * 1024);
  size_t got;
  while ((got = fread(buf.data(), 1, buf.size(), in)) > 0) {
    aes.decryptCbc(buf.data(), int(got), buf.data());
    if (fwrite(buf.data(), 1, got / 16 * 16, out) != got / 16 * 16) {
      perror("aes_bench");
      return 1;
    }
  }
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}
