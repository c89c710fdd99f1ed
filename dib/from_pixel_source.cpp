/*
 * Builds a 24-bit DIB by sampling a picture through its accessor, once Create has allocated and
 * locked the blocks.
 */
#include <cstddef>

#include "dib/dib_buffer.h"
#include "dib/pixel_source.h"

int32_t DibBuffer::FromPixelSource(const SourcePicture& picture) {
  const int32_t width = picture.width;
  const int32_t height = picture.height;
  if (Create(width, height, 24, kNoPalette) == 0) return 0;

  // Top picture row first, each pixel asked for once, at 8 bits per channel.
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stored bottom-up: with a height of 3, y = 0 starts at 2 * stride.
    uint8_t* row = pixels + static_cast<ptrdiff_t>(height - 1 - y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const ColorSample sample = picture.accessor.GetSample(x, y, 8);
      uint8_t* pixel = row + 3 * static_cast<ptrdiff_t>(x);
      // DIB byte order is blue, green, red, so channel0 becomes blue.
      pixel[0] = static_cast<uint8_t>(sample.channel0);
      pixel[1] = static_cast<uint8_t>(sample.channel1);
      pixel[2] = static_cast<uint8_t>(sample.channel2);
    }
  }
  return -1;
}
