/* The public header is C: this file includes it as C, with every warning.
 * It also makes the calls C++ cannot spell: in C an enum is an int, so a
 * caller may pass a value outside its enumerators, and the library must
 * refuse it. */
#include "tests/maki/raw_calls.h"

maki_status decode_with_raw_choices(const uint8_t* data, size_t size, void* out,
                                    size_t out_size, int format, int row_order, size_t stride) {
  maki_decode_options options = {0};
  options.struct_size = sizeof options;
  options.format = (maki_format)format;
  options.row_order = (maki_row_order)row_order;
  options.stride = stride;
  return maki_decode(data, size, out, out_size, &options);
}

const char* message_of_raw_status(int status) { return maki_status_message((maki_status)status); }

size_t row_bytes_of_raw_format(int format) { return maki_row_bytes((maki_format)format); }
