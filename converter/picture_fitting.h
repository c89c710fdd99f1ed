// A picture of any size made 640 x 400 for MAKI v1, the ways picture tools
// offer: fit (all of it, scaled to the largest size that fits, centred on
// black) or fill (the whole 640 x 400 covered, the overhang cut off evenly
// from both sides). Scaled by GdkPixbuf: pixel repeats at a whole factor,
// so a small 16-colour picture keeps its colours; otherwise bilinear, which
// averages the area each pixel covers when it shrinks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/picture_types.h"

namespace mki_tool {

enum class FitMode { kFit, kFill };

// `pixels` (width x height, rows from the top) made `to_width` x
// `to_height`; false (with *why) when memory runs out.
bool FitPicture(const std::vector<Colour>& pixels, uint32_t width, uint32_t height, FitMode mode,
                uint32_t to_width, uint32_t to_height, std::vector<Colour>* out, std::string* why);

}  // namespace mki_tool
