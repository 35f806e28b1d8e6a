/* The reference side of the key-derivation figure: the same sequence of SHA-1
   updates and finalisations as one derivation (with the flag that keeps the
   input unchanged, so it is plain SHA-1 over the stream), done with libcrypto.
   The password is taken as ASCII, one UTF-16 unit per byte. Output as kdf_bench. */
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double benchNow(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static void derive(const char* password, const unsigned char salt[8], unsigned char key[16],
                   unsigned char iv[16]) {
  unsigned char input[2 * 127 + 8];
  size_t n = 0;
  for (size_t i = 0; password[i] && i < 127; i++) {
    input[n++] = (unsigned char)password[i];
    input[n++] = 0;
  }
  memcpy(input + n, salt, 8);
  n += 8;
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  unsigned char digest[20];
  for (unsigned i = 0; i < 0x40000; i++) {
    unsigned char counter[3] = {(unsigned char)i, (unsigned char)(i >> 8), (unsigned char)(i >> 16)};
    SHA1_Update(&ctx, input, n);
    SHA1_Update(&ctx, counter, 3);
    if (i % 0x4000 == 0) {
      SHA_CTX copy = ctx;
      SHA1_Final(digest, &copy);
      iv[i / 0x4000] = digest[19];
    }
  }
  SHA1_Final(digest, &ctx);
  /* The key holds H0..H3 least significant byte first. */
  for (int w = 0; w < 4; w++)
    for (int b = 0; b < 4; b++) key[4 * w + b] = digest[4 * w + 3 - b];
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PASSWORD [SAMPLES]\n", argv[0]);
    return 2;
  }
  const int samples = argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 5;
  const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char key[16], iv[16];
  double best = 1e30;
  for (int s = 0; s < samples; s++) {
    double start = benchNow();
    derive(argv[1], salt, key, iv);
    double t = benchNow() - start;
    if (t < best) best = t;
  }
  printf("%.6f ", best);
  for (int i = 0; i < 16; i++) printf("%02x", key[i]);
  for (int i = 0; i < 16; i++) printf("%02x", iv[i]);
  printf("\n");
  return 0;
}
