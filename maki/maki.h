/* SPDX-License-Identifier: MIT
 *
 * libmaki: reads and writes MAKI v1 pictures ("MAKI01", 640 x 400, 16 colours).
 *
 * Synopsis
 *
 *   int         maki_probe(data, size)                 do these bytes begin a MAKI v1 picture?
 *   maki_status maki_get_info(data, size, &info)       size, densities, text, palette, length
 *   size_t      maki_needed_bytes(data, size)          how much input the picture takes so far
 *   size_t      maki_row_bytes(format)                 the tight stride of an output format
 *   maki_status maki_decode(data, size, out, out_size, &options)
 *   maki_status maki_encoded_size(&picture, &size)
 *   maki_status maki_encode(&picture, out, out_size, &written)
 *   size_t      maki_text_to_utf8(text, length, out, out_size)  the header text in UTF-8
 *   maki_status maki_text_from_utf8(utf8, length, out, &text_length, flags)  and back
 *   maki_status maki_indexes_from_pixels(&pixels, indexes, size, palette, &x, &y)
 *                                                      what a host's picture gives maki_encode
 *   const char* maki_status_message(status)            one line of English
 *   unsigned    maki_version(void), const char* maki_version_string(void)
 *
 * Every buffer belongs to the caller: the library reads `size` bytes of
 * input and no more, writes `out_size` bytes of output and no more, keeps
 * no state between calls and takes no lock, so any number of threads may
 * decode at once. The only memory a decode allocates is the decoder's
 * 16,000-byte flag map, and only when the caller passes no scratch of its
 * own (maki_decode_options.scratch, MAKI_SCRATCH_BYTES); it is freed before
 * maki_decode returns. A scratch belongs to one call at a time: keeping it
 * so (one per thread, none shared with a decode the progress function
 * starts) is the caller's duty, and the library does not check it. An
 * encode allocates nothing: it reads the caller's indexes in place and
 * writes straight into `out`.
 *
 * Every struct the caller fills or hands over begins with `struct_size`,
 * which the caller sets to sizeof the struct it was built with; a call
 * answers MAKI_BAD_ARGUMENT for a size the library does not know. A later
 * library that adds fields at the end of a struct keeps serving programs
 * built with this header: it reads and writes only the first `struct_size`
 * bytes and takes the fields past them as zero. Zero the struct, then set
 * the size:
 *
 *   maki_info info = {0};       (in C++: maki_info info = {};)
 *   info.struct_size = sizeof info;
 *
 * Example: a whole file in memory to RGBA, top row first.
 *
 *   #include <stdio.h>
 *   #include <stdlib.h>
 *   #include <maki/maki.h>
 *
 *   int main(int argc, char** argv) {
 *     static uint8_t file[MAKI_MAX_PICTURE_BYTES];
 *     FILE* f = argc > 1 ? fopen(argv[1], "rb") : NULL;
 *     if (f == NULL) return 2;
 *     size_t size = fread(file, 1, sizeof file, f);
 *     fclose(f);
 *
 *     maki_info info = {0};
 *     info.struct_size = sizeof info;
 *     maki_status status = maki_get_info(file, size, &info);
 *     if (status == MAKI_OK && !info.complete) status = MAKI_TRUNCATED;
 *     if (status != MAKI_OK) {
 *       fprintf(stderr, "%s: %s\n", argv[1], maki_status_message(status));
 *       return 1;
 *     }
 *     char text[MAKI_TEXT_UTF8_BYTES];
 *     maki_text_to_utf8(info.text, info.text_length, text, sizeof text);
 *     printf("%d x %d, variant %c, text \"%s\"\n", info.width, info.height,
 *            info.variant, text);
 *
 *     size_t stride = maki_row_bytes(MAKI_FORMAT_RGBA8);
 *     uint8_t* rgba = malloc(stride * MAKI_HEIGHT);
 *     maki_decode_options options = {0};
 *     options.struct_size = sizeof options;
 *     options.format = MAKI_FORMAT_RGBA8;
 *     status = maki_decode(file, size, rgba, stride * MAKI_HEIGHT, &options);
 *     if (status == MAKI_OK) printf("top left pixel %d %d %d\n", rgba[0], rgba[1], rgba[2]);
 *     free(rgba);
 *     return status == MAKI_OK ? 0 : 1;
 *   }
 *
 * Limits: every picture is 640 x 400 pixels of 4 bits; the longest is
 * MAKI_MAX_PICTURE_BYTES (145,096) bytes, so a reader never needs more input
 * than that. The header holds no length: the picture's length follows from
 * its flags (maki_needed_bytes).
 */
#ifndef MAKI_MAKI_H
#define MAKI_MAKI_H

#include <stddef.h>
#include <stdint.h>

#define MAKI_VERSION_MAJOR 1
#define MAKI_VERSION_MINOR 0
#define MAKI_VERSION_PATCH 0
#define MAKI_VERSION_STRING "1.0.0"
/* MAJOR * 10000 + MINOR * 100 + PATCH, as maki_version() answers. */
#define MAKI_VERSION (MAKI_VERSION_MAJOR * 10000 + MAKI_VERSION_MINOR * 100 + MAKI_VERSION_PATCH)

#define MAKI_WIDTH 640
#define MAKI_HEIGHT 400
#define MAKI_COLORS 16
#define MAKI_SIGNATURE_BYTES 6         /* "MAKI01": what maki_probe looks at */
#define MAKI_INFO_BYTES 40             /* what maki_get_info needs */
#define MAKI_TEXT_BYTES 23             /* header text bytes, picture bytes 8 to 30 */
#define MAKI_TEXT_UTF8_BYTES 70        /* holds any header text in UTF-8, with its zero */
#define MAKI_MIN_PICTURE_BYTES 1096    /* header, palette and flag_a */
#define MAKI_MAX_PICTURE_BYTES 145096  /* every flag set */
#define MAKI_SCRATCH_BYTES 16000       /* the decoder's flag map */
#define MAKI_PROGRESS_TOTAL 62         /* the denominator of every progress report */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define MAKI_API
#elif defined(__GNUC__)
#define MAKI_API __attribute__((visibility("default")))
#else
#define MAKI_API
#endif

typedef enum maki_status {
  MAKI_OK = 0,
  MAKI_NOT_MAKI = 1,           /* the data does not begin with "MAKI01" */
  MAKI_TRUNCATED = 2,          /* the data ends before the picture (or the header) does */
  MAKI_STOPPED = 3,            /* the progress function asked to stop */
  MAKI_BAD_ARGUMENT = 4,       /* a null pointer, an unknown struct_size, format, row order
                                  or flag, a stride too small for the format, buffers that
                                  overlap */
  MAKI_BUFFER_TOO_SMALL = 5,   /* the output buffer cannot hold what is asked */
  MAKI_OUT_OF_MEMORY = 6,      /* decode: no scratch was given and none could be allocated */
  MAKI_BAD_INDEX = 7,          /* encode: a colour index above 15; pixels: an index past
                                  the palette */
  MAKI_BAD_VARIANT = 8,        /* encode: a variant other than 'A' or 'B' */
  MAKI_TEXT_TOO_LONG = 9,      /* encode, text: more than 23 bytes of header text */
  MAKI_TEXT_UNREPRESENTABLE = 10, /* text: a character the header cannot keep as it is */
  MAKI_TEXT_NOT_UTF8 = 11,     /* text: bytes that are not UTF-8 */
  MAKI_BAD_SIZE = 12,          /* pixels: a picture that is not 640 x 400 */
  MAKI_TOO_MANY_COLORS = 13,   /* pixels: more than 16 colours */
  MAKI_NOT_OPAQUE = 14         /* pixels: a pixel whose alpha is not 255 */
} maki_status;

/* One line of English for a status, without a full stop; never NULL. */
MAKI_API const char* maki_status_message(maki_status status);

/* MAKI_VERSION and MAKI_VERSION_STRING of the library actually linked. */
MAKI_API unsigned maki_version(void);
MAKI_API const char* maki_version_string(void);

/* 1 when the data holds at least six bytes and they are "MAKI01" (letter
 * case counts), else 0: the Susie plug-in's IsSupported answer. */
MAKI_API int maki_probe(const uint8_t* data, size_t size);

/* The smallest input length that can hold the whole picture, as far as the
 * first `size` bytes tell: 1096 while those are not all there, then 1096
 * plus two bytes per set flag_a bit while the patterns are not all there,
 * then the picture's exact length. Once the answer is at most `size`, the
 * picture is complete and the answer is its length; it is never above
 * MAKI_MAX_PICTURE_BYTES. A reader that keeps asking reads no byte more than
 * the picture needs. The signature is not looked at. */
MAKI_API size_t maki_needed_bytes(const uint8_t* data, size_t size);

/* What the picture-information record of the Susie plug-in reports, and
 * what else the header says. */
typedef struct maki_info {
  size_t struct_size;        /* set by the caller: sizeof(maki_info) */
  int32_t left, top;         /* 0, 0 */
  int32_t width, height;     /* 640, and 400 / x_density: 400, or 200 */
  uint16_t x_density;        /* 2 when bit 0 of byte 39 is set (double-width pixels), else 1 */
  uint16_t y_density;        /* 1 */
  int16_t depth;             /* 4 bits per pixel */
  char variant;              /* byte 6 as stored: 'A' (XOR distance 2), 'B' (4), or any byte */
  uint8_t text[MAKI_TEXT_BYTES + 1]; /* bytes 8 to 30 (Shift_JIS as a rule), always
                                        zero-terminated */
  size_t text_length;        /* bytes of text before its first zero, 0 to 23 */
  uint8_t palette[MAKI_COLORS][3]; /* red, green, blue, 0 to 255, unchanged from the file
                                      (0 for colours past the end of the data) */
  size_t picture_bytes;      /* maki_needed_bytes: the picture's length once complete */
  int complete;              /* nonzero when the data holds the whole picture */
} maki_info;

/* Fills `info` from the first MAKI_INFO_BYTES bytes and measures the
 * picture. MAKI_NOT_MAKI when the signature is missing (fewer than six bytes
 * included), MAKI_TRUNCATED when the data, signature included, holds fewer
 * than MAKI_INFO_BYTES, MAKI_BAD_ARGUMENT for a null pointer; `info` is
 * then untouched. A header whose flags run past the data still answers
 * MAKI_OK, with `complete` 0. The caller sets `info->struct_size`; the
 * library leaves it as it was. */
MAKI_API maki_status maki_get_info(const uint8_t* data, size_t size, maki_info* info);

/* The header text (info.text and info.text_length, or any bytes) in UTF-8.
 * The text is read as Windows code page 932, the Shift_JIS that PC-98 and
 * Windows programs wrote, up to its first zero byte or `length` bytes.
 * Every byte or pair of bytes that has no character there becomes one
 * U+FFFD: a byte that starts no character (0x80, 0xA0, 0xFD to 0xFF), a
 * lead byte at the end or before a byte that cannot follow it (that byte is
 * then read on its own), and a pair with no character (whose second byte,
 * when it is ASCII, is then read on its own). Control characters pass
 * through unchanged: escaping them is the caller's business.
 *
 * Writes whole characters and a terminating zero into `out`, at most
 * `out_size` bytes (MAKI_TEXT_UTF8_BYTES hold any 23-byte text), and
 * returns the length of the whole UTF-8 text without its zero, as snprintf
 * does: an answer of `out_size` or more means the text was cut. `out` may
 * be NULL with `out_size` 0 to measure. The same bytes give the same text
 * on every platform: the table is the library's own. */
MAKI_API size_t maki_text_to_utf8(const uint8_t* text, size_t length, char* out, size_t out_size);

/* maki_text_from_utf8's flags. */
#define MAKI_TEXT_PREFIX 1u  /* a text too long keeps its longest whole-character prefix */

/* The header text for `utf8_length` bytes of UTF-8 (no zero needed), in the
 * same code page 932 table: one rule, a text is stored only if
 * maki_text_to_utf8 reads it back exactly. So a character is refused with
 * MAKI_TEXT_UNREPRESENTABLE when the table has no byte or pair that reads
 * as it ("\u301C", whose pair reads as U+FF5E; U+00AC; U+0080), when it is
 * U+0000 (the text would end there), or when it is a private-use
 * character (U+E000 to U+F8FF: code page 932's user-defined pairs mean
 * something else on every machine). Bytes that are not UTF-8 (overlong
 * forms and surrogates included) are MAKI_TEXT_NOT_UTF8. Of two pairs
 * that read as the same character, the one Windows writes is taken.
 *
 * The characters are taken in order, and the first problem answers: each
 * that begins inside the MAKI_TEXT_BYTES bytes must be UTF-8 and kept as it
 * is, and the first that does not fit ends the text. Without flags that is
 * MAKI_TEXT_TOO_LONG; with MAKI_TEXT_PREFIX the whole characters before it
 * are kept (the longest prefix that fits) and nothing past it is looked at. On MAKI_OK `out` holds `*text_length`
 * bytes followed by zeros up to MAKI_TEXT_BYTES, as maki_picture.text wants
 * them; otherwise `out` and `*text_length` are untouched. MAKI_BAD_ARGUMENT
 * for a null pointer (`utf8` may be NULL with length 0) or an unknown flag. */
MAKI_API maki_status maki_text_from_utf8(const char* utf8, size_t utf8_length,
                                         uint8_t out[MAKI_TEXT_BYTES], size_t* text_length,
                                         unsigned flags);

typedef enum maki_format {
  MAKI_FORMAT_PACKED4 = 0,  /* 320 bytes a row, two pixels a byte, the left one in the high nibble */
  MAKI_FORMAT_INDEX8 = 1,   /* 640 bytes a row, one colour index 0 to 15 per pixel */
  MAKI_FORMAT_RGBA8 = 2,    /* 2560 bytes a row: red, green, blue, 255 */
  MAKI_FORMAT_RGB8 = 3,     /* 1920 bytes a row: red, green, blue */
  MAKI_FORMAT_BGRA8 = 4     /* 2560 bytes a row: blue, green, red, 255 (Windows' order) */
} maki_format;

typedef enum maki_row_order {
  MAKI_ROWS_TOP_DOWN = 0,   /* the picture's top row at the start of the buffer */
  MAKI_ROWS_BOTTOM_UP = 1   /* the top row last, as in a Windows DIB */
} maki_row_order;

/* Bytes one row of the format takes with no padding; 0 for an unknown format. */
MAKI_API size_t maki_row_bytes(maki_format format);

/* Called 64 times during a decode, with the denominator 62: the numerators
 * 0 to 12 while the flags are expanded, 12 to 61 before every eighth pixel
 * row, then 62 when the picture is done. Nonzero asks to stop; a request at
 * the last report comes too late and is ignored. */
typedef int (*maki_progress_fn)(int numerator, int denominator, void* user_data);

/* All zero but `struct_size` is a valid choice: packed 4-bit, top-down,
 * tight rows, no progress, allocated scratch. */
typedef struct maki_decode_options {
  size_t struct_size;        /* set by the caller: sizeof(maki_decode_options) */
  maki_format format;
  maki_row_order row_order;
  size_t stride;             /* bytes from one row to the next; 0 for maki_row_bytes(format) */
  maki_progress_fn progress; /* or NULL */
  void* progress_user_data;
  void* scratch;             /* MAKI_SCRATCH_BYTES bytes of the caller's, any alignment, or
                                NULL for the library to allocate and free its own; it
                                belongs to the call it is given to until that returns */
} maki_decode_options;

/* Decodes the picture at the start of `data` into `out`, which holds
 * `out_size` bytes: at least (MAKI_HEIGHT - 1) * stride + maki_row_bytes(format).
 * Bytes between the end of one row and the start of the next are not
 * touched. `options` may be NULL for the all-zero choice.
 *
 * The input's `size` bytes, the output's first (MAKI_HEIGHT - 1) * stride +
 * maki_row_bytes(format) bytes and the scratch share no byte, or the answer
 * is MAKI_BAD_ARGUMENT: a picture cannot be decoded over itself. A scratch
 * belongs to the call it is given to until that call returns: no other
 * decode may use it meanwhile, neither on another thread nor from the
 * progress function. That is the caller's duty (give every thread its
 * own); the library does not check it, and a shared scratch gives wrong
 * pictures.
 *
 * The signature and the picture's length are checked before anything is
 * written: MAKI_NOT_MAKI and MAKI_TRUNCATED leave `out` untouched, and so
 * do MAKI_BAD_ARGUMENT, MAKI_BUFFER_TOO_SMALL and MAKI_OUT_OF_MEMORY. On
 * MAKI_STOPPED the rows finished before the stopping report are final and
 * the others are left as they were: discard the picture, or show only
 * those rows. */
MAKI_API maki_status maki_decode(const uint8_t* data, size_t size, void* out, size_t out_size,
                                 const maki_decode_options* options);

/* A picture to write. */
typedef struct maki_picture {
  size_t struct_size;        /* set by the caller: sizeof(maki_picture) */
  const uint8_t* indexes;    /* 640 x 400 colour indexes 0 to 15, top row first */
  size_t stride;             /* bytes from one row of indexes to the next; 0 for 640 */
  uint8_t palette[MAKI_COLORS][3]; /* red, green, blue */
  char variant;              /* 'A' (XOR distance 2) or 'B' (4) */
  const char* text;          /* header text bytes as stored (Shift_JIS), or NULL */
  size_t text_length;        /* at most 23; the writer pads with zeros */
  int double_width;          /* nonzero sets bit 0 of byte 39 (shown as 640 x 200) */
} maki_picture;

/* The length of the file maki_encode writes for `picture`, the smallest
 * that holds it, or the writer's refusal: MAKI_BAD_INDEX, MAKI_BAD_VARIANT,
 * MAKI_TEXT_TOO_LONG, MAKI_BAD_ARGUMENT (a null pointer, a stride under
 * 640). A refused picture is never written in part or made to fit. */
MAKI_API maki_status maki_encoded_size(const maki_picture* picture, size_t* size);

/* Writes the file into `out`; `*written` gets its length. The refusals of
 * maki_encoded_size, and MAKI_BUFFER_TOO_SMALL when `out_size` is under
 * that length, in which case nothing is written and `*written` is 0.
 * Besides the text, the variant and the double-width bit, the header states
 * (big-endian) the length of the block patterns at bytes 32-33 and the
 * display rectangle 0, 0 to 640, 400 at bytes 40-47, for programs that
 * describe a picture from its header; maki_decode does not read them. */
MAKI_API maki_status maki_encode(const maki_picture* picture, uint8_t* out, size_t out_size,
                                 size_t* written);

/* A picture as a host holds it, to be written: RGB, RGBA or indexed. */
typedef struct maki_pixels {
  size_t struct_size;        /* set by the caller: sizeof(maki_pixels) */
  maki_format format;        /* MAKI_FORMAT_RGB8, MAKI_FORMAT_RGBA8 (red, green, blue,
                                alpha) or MAKI_FORMAT_INDEX8 (one palette index a byte) */
  uint32_t width, height;    /* in pixels: MAKI_WIDTH x MAKI_HEIGHT to be written */
  size_t stride;             /* bytes from one row to the next; 0 for width times the
                                bytes of a pixel */
  const uint8_t* data;       /* the top row first */
  size_t data_size;          /* bytes at `data`: at least (height - 1) * stride + the bytes
                                of one row */
  const uint8_t (*palette)[3]; /* INDEX8: red, green, blue of each entry */
  size_t palette_colors;     /* INDEX8: entries in `palette`, 1 to 256 */
} maki_pixels;

/* The one rule for what can be written: fills `indexes` (MAKI_WIDTH x
 * MAKI_HEIGHT bytes, rows of MAKI_WIDTH, in `indexes_size` bytes) and
 * `palette` as maki_picture takes them, or refuses without changing the
 * picture. An indexed picture whose palette has at most 16 entries keeps
 * its indexes and palette as they are (entries past it black); any other
 * picture gets its own colours, in the order they first appear from the
 * top left, row by row, and black after the last.
 *
 * Refusals, in this order, before `indexes` or `palette` is written:
 * MAKI_BAD_ARGUMENT (a null pointer, an unknown struct_size, a format
 * other than those three, an indexed picture without a palette of 1 to 256
 * entries), MAKI_BAD_SIZE (not 640 x 400), MAKI_BAD_ARGUMENT (a stride
 * under a row of 640 pixels), MAKI_TRUNCATED (`data_size` under the
 * picture), MAKI_BUFFER_TOO_SMALL
 * (`indexes_size` under 256,000); then the first pixel, from the top left,
 * that cannot be written: MAKI_NOT_OPAQUE (RGBA with alpha under 255: how
 * to flatten it is the host's choice), MAKI_BAD_INDEX (an index past the
 * palette) or MAKI_TOO_MANY_COLORS (the 17th colour). For those three,
 * `*x` and `*y` (each may be NULL) get that pixel's column and row; they
 * are untouched otherwise. */
MAKI_API maki_status maki_indexes_from_pixels(const maki_pixels* pixels, uint8_t* indexes,
                                              size_t indexes_size,
                                              uint8_t palette[MAKI_COLORS][3], uint32_t* x,
                                              uint32_t* y);

#ifdef __cplusplus
}
#endif

#endif /* MAKI_MAKI_H */
