#pragma once

#include <cstddef>

#include "maki/byte_span.h"

namespace maki {

// The smallest input length that can hold the whole picture, as far as
// `data` tells: 1096 while flag_a is not all there, then 1096 plus 2 for
// each set bit of flag_a while flag_b is not all there, then the picture's
// exact length (plus 1 for each set flag in the patterns). The signature is
// not looked at; the header holds no length, so this is the only way to know.
size_t NeededBytes(ByteSpan data);

// NeededBytes once the data holds the whole picture, else 0.
size_t PictureLength(ByteSpan data);

}  // namespace maki
