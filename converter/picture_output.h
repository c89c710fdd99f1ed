// The files `mki decode` writes for a decoded picture: a 4-bit palette PNG
// with the picture's 16 colours, an RGB PNG when it is scaled down, or a
// BMP. Every PNG keeps the header text in two text chunks:
//   iTXt "Title": the text in UTF-8, as `mki info` shows it. "Title" is the
//     registered keyword for a short one-line caption, which is what these
//     23 bytes hold as a rule, and viewers and file managers show a title.
//   tEXt "MAKI header text": the stored (Shift_JIS) bytes as lower-case hex,
//     as `mki info --json` gives them in text_hex, so nothing is lost that
//     the conversion to UTF-8 cannot carry. A standard chunk in plain ASCII,
//     because image tools keep tEXt chunks where they drop a private one.
// No chunk is written for an empty text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/decode_plan.h"
#include "converter/picture_types.h"
#include "converter/png_writer.h"

namespace mki_tool {

// A decoded MAKI v1 picture: 640 x 400, top row first.
struct DecodedPicture {
  PackedPicture pixels;
  std::string text;  // the header text bytes before the first zero
};

constexpr const char* kTitleKeyword = "Title";
constexpr const char* kRawTextKeyword = "MAKI header text";

std::vector<PngText> HeaderTextChunks(const std::string& text);

// The output file: PNG or BMP; with `box` nonzero a PNG fits within box x box
// (an RGB PNG once it is smaller than the picture). `png_level` is the
// PNG's compression level (png_writer.h).
std::vector<uint8_t> OutputFile(const DecodedPicture& picture, OutputFormat format, uint32_t box,
                                std::string* error, int png_level = kDefaultPngLevel);

// The BMP a viewer saves from the plug-in's DIB: file header, info header
// (72 dpi), the 16 colours and the rows bottom-up, 4 bits a pixel.
std::vector<uint8_t> BmpFile(const PackedPicture& picture);

// Lower-case hex of the bytes.
std::string HexBytes(const std::string& bytes);

}  // namespace mki_tool
