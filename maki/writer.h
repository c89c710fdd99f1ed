// Writes MAKI v1 pictures, for the tools and the tests (never the plug-in).
//
// The writer gives the smallest file that holds a picture: each row is
// XOR-differenced with the row d above it (d = 2 for variant 'A', 4 for 'B'),
// a pixel pair gets a flag exactly when its differenced byte is nonzero, a
// block gets a flag_a bit exactly when one of its 16 pairs has a flag, and
// only set blocks have a flag_b pattern, only set flags a pixel_stream byte.
//
// Header as written:
//   0..5    "MAKI01"
//   6       the variant letter
//   7       a space, so that bytes 0..7 read "MAKI01A " as the signature is
//           usually shown; no reader looks at it
//   8..30   the header text, padded with zero bytes: the host shows bytes
//           8..30 as a text that ends at the first zero, so zeros give it
//           exactly the text that was asked for, with no trailing spaces
//   31..47  zero, except bit 0 of byte 39 for a picture drawn for
//           double-width pixels (the host then reports it as 640 by 200)
//   48..95  the 16 colours as green, red, blue triples
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace maki {

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

struct WriterPicture {
  // 640 x 400 colour indexes 0..15, row by row from the top.
  std::vector<uint8_t> indexes;
  std::array<Rgb, 16> palette;
  char variant;             // 'A' (XOR distance 2) or 'B' (distance 4)
  std::string header_text;  // at most 23 bytes: all the host ever sees
  bool double_width;        // sets bit 0 of byte 39
};

// How long the variable regions of a written picture are.
struct RegionSizes {
  size_t set_blocks;          // bits set in flag_a
  size_t flag_b_bytes;        // 2 per set block
  size_t pixel_stream_bytes;  // 1 per set pixel-pair flag
  size_t file_bytes;          // 1096 + flag_b_bytes + pixel_stream_bytes
};

struct WriteResult {
  std::vector<uint8_t> file;  // empty when the picture was refused
  std::string error;          // empty on success, else why it was refused
  bool ok() const { return error.empty(); }
};

// Why a picture cannot be written (wrong index count, an index above 15, a
// variant other than 'A'/'B', a text longer than 23 bytes), or "" when it can.
std::string CheckPicture(const WriterPicture& picture);

// The region lengths that WritePicture gives for this picture; all zero
// for a picture that CheckPicture refuses.
RegionSizes MeasurePicture(const WriterPicture& picture);

// The whole file, or an error and no bytes. A picture is refused rather
// than written wrong: a longer text is not cut, a bad index not masked.
WriteResult WritePicture(const WriterPicture& picture);

}  // namespace maki
