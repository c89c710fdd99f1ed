/* A picture file's bytes for the small C programs the front ends' tests and
 * benchmarks run natively: no picture is longer than MAKI_MAX_PICTURE_BYTES,
 * so one static buffer of that size holds any of them (longer input is cut
 * there, which the library treats like any other trailing bytes). */
#ifndef MKI_TESTS_READ_PICTURE_H
#define MKI_TESTS_READ_PICTURE_H

#include <stdio.h>

#include <maki/maki.h>

/* Reads PATH into BYTES and sets *SIZE; says why on stderr and returns 0
 * when the file cannot be opened. */
static inline int read_picture(const char* path, uint8_t (*bytes)[MAKI_MAX_PICTURE_BYTES], size_t* size) {
  FILE* in = fopen(path, "rb");
  if (in == NULL) {
    perror(path);
    return 0;
  }
  *size = fread(*bytes, 1, sizeof *bytes, in);
  fclose(in);
  return 1;
}

#endif
