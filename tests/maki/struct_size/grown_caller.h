/* What the program built against the later header answers; the test built
 * against maki/maki.h calls it. */
#ifndef MKI_TESTS_GROWN_CALLER_H
#define MKI_TESTS_GROWN_CALLER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t grown_info_size(void);
size_t grown_options_size(void);
size_t grown_picture_size(void);
size_t grown_pixels_size(void);
/* maki_get_info with the later maki_info: 1 when its new field came back
 * zero and the rest filled. */
int grown_get_info(const uint8_t* data, size_t size, int* status);
/* maki_decode to indexes with the later options. */
int grown_decode(const uint8_t* data, size_t size, uint8_t* out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
