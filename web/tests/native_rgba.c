/* The browser tests' oracle: the codec library's native RGBA decode of one
 * file, and what its header says, for the page's pixels and details to be
 * compared with.
 *
 *   native_rgba FILE OUT.rgba
 *
 * Prints one JSON line: {"status":N,"message":"...", and for a header that
 * reads, "variant", "x_density", "height", "picture_bytes", "complete",
 * "text" and "palette" as hex, "text_utf8" as the library reads the text}. Writes OUT.rgba (640 x 400 x 4 bytes, top row first)
 * only when the picture decodes. Exits 0 when it printed, 2 on a usage or
 * file error. */
#include <stdio.h>
#include <stdlib.h>

#include <maki/maki.h>

#include "read_picture.h"

static void print_hex(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) printf("%02x", bytes[i]);
}

static void print_string(const char* text) {
  putchar('"');
  for (; *text != '\0'; text++) {
    unsigned char c = (unsigned char)*text;
    if (c == '"' || c == '\\') printf("\\%c", c);
    else if (c < 0x20) printf("\\u%04x", c);
    else putchar(c);
  }
  putchar('"');
}

static void print_info(const maki_info* info) {
  printf(",\"variant\":%d,\"x_density\":%d,\"height\":%d,\"picture_bytes\":%zu,"
         "\"complete\":%d,\"text\":\"",
         (unsigned char)info->variant, info->x_density, info->height, info->picture_bytes,
         info->complete ? 1 : 0);
  print_hex(info->text, info->text_length);
  printf("\",\"palette\":\"");
  print_hex(&info->palette[0][0], sizeof info->palette);
  printf("\",\"text_utf8\":");
  char utf8[MAKI_TEXT_UTF8_BYTES];
  maki_text_to_utf8(info->text, info->text_length, utf8, sizeof utf8);
  print_string(utf8);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: native_rgba FILE OUT.rgba\n");
    return 2;
  }
  static uint8_t file[MAKI_MAX_PICTURE_BYTES];
  size_t size;
  if (!read_picture(argv[1], &file, &size)) return 2;

  maki_info info;
  maki_status status = maki_get_info(file, size, &info);
  int has_info = status == MAKI_OK;
  if (status == MAKI_OK && !info.complete) status = MAKI_TRUNCATED;

  static uint8_t rgba[MAKI_WIDTH * 4 * MAKI_HEIGHT];
  if (status == MAKI_OK) {
    maki_decode_options options = {0};
    options.format = MAKI_FORMAT_RGBA8;
    status = maki_decode(file, size, rgba, sizeof rgba, &options);
  }
  if (status == MAKI_OK) {
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL || fwrite(rgba, 1, sizeof rgba, out) != sizeof rgba || fclose(out) != 0) {
      perror(argv[2]);
      return 2;
    }
  }

  printf("{\"status\":%d,\"message\":", (int)status);
  print_string(maki_status_message(status));
  if (has_info) print_info(&info);
  printf("}\n");
  return 0;
}
