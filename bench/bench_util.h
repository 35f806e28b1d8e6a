/* Shared by the benchmark programs (C and C++): loads the corpus into one buffer and
   times a checksum function as the best of several samples of a few passes each.
   Output, one line on stdout: "<bytes per pass> <best seconds per pass> <crc hex>". */
#ifndef ZOQ_BENCH_UTIL_H
#define ZOQ_BENCH_UTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef unsigned (*BenchCrcFn)(const unsigned char* data, size_t size);

static double benchNow(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

/* Concatenates every file named in listPath (one path a line) into one heap buffer. */
static unsigned char* benchLoadCorpus(const char* listPath, size_t* total) {
  FILE* list = fopen(listPath, "r");
  if (!list) {
    perror(listPath);
    return NULL;
  }
  size_t capacity = 1 << 20, size = 0;
  unsigned char* buf = (unsigned char*)malloc(capacity);
  char path[4096];
  while (buf && fgets(path, sizeof path, list)) {
    path[strcspn(path, "\r\n")] = 0;
    if (!path[0]) continue;
    FILE* f = fopen(path, "rb");
    if (!f) {
      perror(path);
      free(buf);
      buf = NULL;
      break;
    }
    for (;;) {
      if (size == capacity) {
        unsigned char* grown = (unsigned char*)realloc(buf, capacity * 2);
        if (!grown) {
          free(buf);
          buf = NULL;
          break;
        }
        buf = grown;
        capacity *= 2;
      }
      size_t got = fread(buf + size, 1, capacity - size, f);
      size += got;
      if (got == 0) break;
    }
    fclose(f);
  }
  fclose(list);
  *total = size;
  return buf;
}

/* argv: LIST [SAMPLES [PASSES]]. Returns the process exit code. */
static int benchRun(int argc, char** argv, BenchCrcFn fn) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE-LIST [SAMPLES [PASSES]]\n", argv[0]);
    return 2;
  }
  int samples = argc > 2 ? atoi(argv[2]) : 5;
  int passes = argc > 3 ? atoi(argv[3]) : 3;
  if (samples < 1) samples = 1;
  if (passes < 1) passes = 1;
  size_t size = 0;
  unsigned char* data = benchLoadCorpus(argv[1], &size);
  if (!data) return 1;
  unsigned crc = fn(data, size); /* warm-up; also the value printed */
  double best = 1e30;
  for (int s = 0; s < samples; s++) {
    double start = benchNow();
    int same = 1;
    for (int p = 0; p < passes; p++) same &= fn(data, size) == crc;
    double elapsed = (benchNow() - start) / passes;
    if (!same) {
      fprintf(stderr, "%s: result changed between passes\n", argv[0]);
      return 1;
    }
    if (elapsed < best) best = elapsed;
  }
  printf("%zu %.9f %08x\n", size, best, crc);
  free(data);
  return 0;
}

#endif
