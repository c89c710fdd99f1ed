/* A program on the installed development package, built through pkg-config
 * and through CMake: writes the picture in FILE as 640 x 400 RGB bytes, top
 * row first, to standard output, or says why not and exits 1. */
#include <stdio.h>
#include <stdlib.h>

#include <maki/maki.h>

#include "read_picture.h"

int main(int argc, char** argv) {
  static uint8_t file[MAKI_MAX_PICTURE_BYTES];
  static uint8_t rgb[MAKI_WIDTH * 3 * MAKI_HEIGHT];
  if (argc != 2) {
    fprintf(stderr, "usage: decode_rgb FILE > RGB\n");
    return 2;
  }
  size_t size;
  if (!read_picture(argv[1], &file, &size)) return 1;
  maki_decode_options options = {0};
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_RGB8;
  maki_status status = maki_decode(file, size, rgb, sizeof rgb, &options);
  if (status != MAKI_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], maki_status_message(status));
    return 1;
  }
  return fwrite(rgb, 1, sizeof rgb, stdout) == sizeof rgb ? 0 : 1;
}
