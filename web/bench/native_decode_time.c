/* The native side of the WebAssembly benchmark: how long the codec library
 * takes to decode one picture to RGBA, timed the way decode_ratio.mjs times
 * the wasm build (a warm-up, then the median of batches).
 *
 *   native_decode_time FILE MILLISECONDS
 *
 * Prints one JSON line: {"nanoseconds": median per decode, "decodes": N,
 * "fnv1a32": of the RGBA decoded}, so that the caller can check that both
 * decoded the same before it compares times; or exits 1 with the library's
 * message when the picture does not decode. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <maki/maki.h>

#include "read_picture.h"

enum { BATCHES = 7 };

static double now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: native_decode_time FILE MILLISECONDS\n");
    return 2;
  }
  static uint8_t file[MAKI_MAX_PICTURE_BYTES];
  size_t size;
  if (!read_picture(argv[1], &file, &size)) return 2;
  double budget_ns = atof(argv[2]) * 1e6;

  static uint8_t rgba[MAKI_WIDTH * 4 * MAKI_HEIGHT];
  static uint8_t scratch[MAKI_SCRATCH_BYTES];
  maki_decode_options options = {0};
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_RGBA8;
  options.scratch = scratch;
  maki_status status = maki_decode(file, size, rgba, sizeof rgba, &options);
  if (status != MAKI_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], maki_status_message(status));
    return 1;
  }

  uint32_t fnv = 2166136261u;
  for (size_t i = 0; i < sizeof rgba; i++) fnv = (fnv ^ rgba[i]) * 16777619u;

  /* A quarter of the budget warms up and counts; the batches share the rest. */
  double start = now_ns();
  long warm_up = 0;
  while (now_ns() - start < budget_ns / 4) {
    maki_decode(file, size, rgba, sizeof rgba, &options);
    warm_up++;
  }
  long per_batch = warm_up * 3 / BATCHES;
  if (per_batch < 1) per_batch = 1;
  double batch[BATCHES];
  for (int b = 0; b < BATCHES; b++) {
    double t0 = now_ns();
    for (long i = 0; i < per_batch; i++) maki_decode(file, size, rgba, sizeof rgba, &options);
    batch[b] = (now_ns() - t0) / (double)per_batch;
  }
  qsort(batch, BATCHES, sizeof batch[0], by_value);
  printf("{\"nanoseconds\":%.0f,\"decodes\":%ld,\"fnv1a32\":%u}\n", batch[BATCHES / 2],
         per_batch * BATCHES, (unsigned)fnv);
  return 0;
}
