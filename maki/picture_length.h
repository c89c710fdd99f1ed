#pragma once

#include <cstddef>

#include "format/byte_span.h"

namespace maki {

// How many bytes the picture at the start of `data` occupies: 1096, plus 2
// for each set bit of flag_a, plus 1 for each set flag in the patterns.
// 0 when the data ends before the picture does. The signature is not looked
// at; the header holds no length, so this is the only way to know.
size_t PictureLength(ByteSpan data);

}  // namespace maki
