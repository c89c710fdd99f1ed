// Writes MAKI v1 pictures: maki_encoded_size and maki_encode (maki/maki.h),
// for the tools and the tests (never the plug-in).
//
// The writer gives the smallest file that holds a picture: each row is
// XOR-differenced with the row d above it (d = 2 for variant 'A', 4 for 'B'),
// a pixel pair gets a flag exactly when its differenced byte is nonzero, a
// block gets a flag_a bit exactly when one of its 16 pairs has a flag, and
// only set blocks have a flag_b pattern, only set flags a pixel_stream byte.
// It reads the caller's indexes where they are and writes into the caller's
// buffer: nothing is copied or allocated.
//
// Header as written (16-bit numbers big-endian):
//   0..5    "MAKI01"
//   6       the variant letter
//   7       a space, so that bytes 0..7 read "MAKI01A " as the signature is
//           usually shown; no reader looks at it
//   8..30   the header text, padded with zero bytes: the host shows bytes
//           8..30 as a text that ends at the first zero, so zeros give it
//           exactly the text that was asked for, with no trailing spaces
//   31      zero
//   32..33  the length of flag_b in bytes
//   34..37  zero (the lengths of two parts of the pixel data, which no
//           reader needs)
//   38..39  the extension flags: bit 0 (of byte 39) for a picture drawn for
//           double-width pixels (the host then reports it as 640 by 200)
//   40..47  the display rectangle: start x 0, start y 0, end x + 1 640,
//           end y + 1 400
//   48..95  the 16 colours as green, red, blue triples
// The decoder reads only bit 0 of byte 39 among bytes 31..47; the rest is
// there for programs such as file(1) that describe a picture from its
// header.
#pragma once

#include <cstddef>

#include "maki/maki.h"

namespace maki {

// How long the variable regions of a written picture are.
struct RegionSizes {
  size_t set_blocks;          // bits set in flag_a
  size_t flag_b_bytes;        // 2 per set block
  size_t pixel_stream_bytes;  // 1 per set pixel-pair flag
  size_t file_bytes;          // 1096 + flag_b_bytes + pixel_stream_bytes
};

// The region lengths maki_encode gives for this picture, or its refusal
// (maki_encoded_size's statuses) with `sizes` all zero.
maki_status MeasurePicture(const maki_picture* picture, RegionSizes* sizes);

}  // namespace maki
