/* Calls made from C (header_as_c.c) with enum arguments given as ints. */
#ifndef TESTS_LIBRARY_RAW_CALLS_H
#define TESTS_LIBRARY_RAW_CALLS_H

#include "maki/maki.h"

#ifdef __cplusplus
extern "C" {
#endif

maki_status decode_with_raw_choices(const uint8_t* data, size_t size, void* out,
                                    size_t out_size, int format, int row_order, size_t stride);
const char* message_of_raw_status(int status);
size_t row_bytes_of_raw_format(int format);

#ifdef __cplusplus
}
#endif

#endif
