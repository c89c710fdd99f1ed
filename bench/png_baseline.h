// The baseline decoder: libpng on the same picture as a 4-bit palette PNG,
// decoded straight into packed 4-bit rows as a DIB holds them.
#pragma once

#include <cstdint>
#include <vector>

namespace png_baseline {

// A 640 x 400, 4-bit palette PNG of a decoded MAKI picture: the DIB's
// header block (for the colour table) and pixel block (rows bottom-up).
// libpng's default compression and filters. Empty on failure.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& header_block,
                            const std::vector<uint8_t>& pixel_block);

// Decodes `png` into 400 rows of 320 bytes, top row first. False on any
// libpng error or when the picture is not 640 x 400 at 4 bits.
bool DecodeRows(const std::vector<uint8_t>& png, uint8_t* rows);

}  // namespace png_baseline
