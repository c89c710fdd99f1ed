/* A program built against a later header, in which every struct has one
 * more field at its end (made from maki/maki.h by the build): it hands the
 * library its own, larger structs. */
#include <string.h>

#include <maki/maki.h>

#include "tests/maki/struct_size/grown_caller.h"

size_t grown_info_size(void) { return sizeof(maki_info); }
size_t grown_options_size(void) { return sizeof(maki_decode_options); }
size_t grown_picture_size(void) { return sizeof(maki_picture); }
size_t grown_pixels_size(void) { return sizeof(maki_pixels); }

int grown_get_info(const uint8_t* data, size_t size, int* status) {
  maki_info info;
  memset(&info, 0xA5, sizeof info);
  info.struct_size = sizeof info;
  *status = maki_get_info(data, size, &info);
  /* The library fills the field it knows of, as zero. */
  return info.field_of_a_later_version == 0 && info.width == MAKI_WIDTH;
}

int grown_decode(const uint8_t* data, size_t size, uint8_t* out, size_t out_size) {
  maki_decode_options options;
  memset(&options, 0, sizeof options);
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_INDEX8;
  return maki_decode(data, size, out, out_size, &options);
}
