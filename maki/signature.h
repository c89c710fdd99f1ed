#pragma once

#include "maki/byte_span.h"

namespace maki {

// True when the data holds at least six bytes and they are "MAKI01",
// letter case counting. Every operation that reads a picture opens with it.
bool HasSignature(ByteSpan data);

}  // namespace maki
