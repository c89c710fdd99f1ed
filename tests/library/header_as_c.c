/* The public header is C: this file includes it as C, with every warning,
 * and calls one function through it. */
#include "maki/maki.h"

int maki_header_compiles_as_c(void) {
  maki_decode_options options = {0};
  options.format = MAKI_FORMAT_RGBA8;
  return (int)maki_row_bytes(options.format);
}
