// Our side of the key-derivation figure: one uncached password derivation
// (262 144 rounds of two hash updates, 16 extra finalisations), best of several.
// Output: "<best seconds> <key hex><iv hex>".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "crypt/password_cipher.h"
#include "crypt/sha1.h"

static double benchNow() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PASSWORD [SAMPLES [portable]]\n", argv[0]);
    return 2;
  }
  const int samples = argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 5;
  if (argc > 3 && strcmp(argv[3], "portable") == 0) zoq::sha1UseHardware(false);
  const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char key[16], iv[16];
  double best = 1e30;
  for (int s = 0; s < samples; s++) {
    double start = benchNow();
    zoq::derivePasswordKey(argv[1], salt, true, key, iv);
    double t = benchNow() - start;
    if (t < best) best = t;
  }
  printf("%.6f ", best);
  for (unsigned char b : key) printf("%02x", b);
  for (unsigned char b : iv) printf("%02x", b);
  printf("\n");
  return 0;
}
