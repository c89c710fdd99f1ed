// Input bytes and how many of them there are: every pointer into a picture
// travels with its length, so no reader can run past the end.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteSpan {
  const uint8_t* data;
  size_t size;
};
