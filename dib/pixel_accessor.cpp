#include <cstddef>

#include "dib/pixel_source.h"

namespace {

// The largest value of `bits` bits, for 1 to 32 bits.
uint64_t LargestValue(int32_t bits) { return (uint64_t{1} << bits) - 1; }

// Channels are taken as 32-bit patterns, so that a 32-bit channel above
// 2^31 - 1 scales down by its high bits like any other. Scaling up is done
// in 64 bits: exact, rounded down, for every target up to 32 bits.
int32_t ScaleChannel(int32_t value, int32_t from, int32_t to) {
  const uint32_t pattern = static_cast<uint32_t>(value);
  if (from > to) {
    const int64_t dropped = int64_t{from} - to;
    return dropped >= 32 ? 0 : static_cast<int32_t>(pattern >> dropped);
  }
  if (from == to) return value;
  const uint64_t scaled = pattern * LargestValue(to) / LargestValue(from);
  return static_cast<int32_t>(static_cast<uint32_t>(scaled));
}

// Scales to a depth the source has already answered.
ColorSample ScaleTo(const ColorSample& sample, int32_t to) {
  const int32_t from = sample.bits;
  // Unscalable (no bits to widen, or past 32): returned as is, `bits` unchanged.
  if (from <= 0 || (from < to && to > 32)) return sample;
  return ColorSample{ScaleChannel(sample.channel0, from, to),
                     ScaleChannel(sample.channel1, from, to),
                     ScaleChannel(sample.channel2, from, to), to};
}

bool IsRowLayout(int32_t channel_bytes) {
  return channel_bytes == 1 || channel_bytes == 2 || channel_bytes == 4;
}

ptrdiff_t PixelOffset(int32_t x, int32_t channel_bytes) {
  return static_cast<ptrdiff_t>(x) * 3 * channel_bytes;
}

// Row channels are little-endian whatever the host's byte order.
int32_t LoadChannel(const uint8_t* bytes, int32_t count) {
  uint32_t value = 0;
  for (int32_t i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int32_t>(value);
}

void StoreChannel(uint8_t* bytes, int32_t count, int32_t value) {
  uint32_t pattern = static_cast<uint32_t>(value);
  for (int32_t i = 0; i < count; ++i, pattern >>= 8) bytes[i] = static_cast<uint8_t>(pattern);
}

}  // namespace

RawPixel PixelSource::FromColor(const ColorSample& color) {
  return RawPixel{color.channel0, color.channel1, color.channel2, color.bits, 0};
}

void PixelSource::SetPixel(int32_t, int32_t, const RawPixel&) {}

PixelSource::~PixelSource() = default;

int32_t PixelAccessor::SetChannelBits(int32_t bits) {
  // (bits + 7) / 8 rounded down, also for negative bits.
  const int64_t sum = int64_t{bits} + 7;
  int64_t bytes = sum / 8;
  if (sum % 8 != 0 && sum < 0) --bytes;
  if (bytes == 3) bytes = 4;
  channel_bytes = static_cast<int32_t>(bytes);
  return 3 * channel_bytes;
}

ColorSample PixelAccessor::Scale(const ColorSample& sample, int32_t depth) const {
  return ScaleTo(sample, source->Depth(depth));
}

ColorSample PixelAccessor::GetSample(int32_t x, int32_t y, int32_t depth) const {
  const RawPixel raw = source->Pixel(x, y, depth);
  const ColorSample color =
      raw.indirect == 0 ? ColorSample{raw.channel0, raw.channel1, raw.channel2, raw.bits}
                        : source->ToColor(raw);
  // Depth's answers are fixed points, so asking once here stands for Scale's
  // own question.
  return ScaleTo(color, source->Depth(depth));
}

int32_t PixelAccessor::GetChannel(int32_t x, int32_t y, uint32_t channel,
                                  int32_t depth) const {
  if (channel > 2) return 0;
  const ColorSample sample = GetSample(x, y, depth);
  if (channel == 0) return sample.channel0;
  if (channel == 1) return sample.channel1;
  return sample.channel2;
}

ColorSample PixelAccessor::ReadSample(int32_t x, int32_t y, int32_t depth) const {
  const int32_t own = source->Depth(-1);
  ColorSample sample{0, 0, 0, own};
  // Rows of an unknown layout are not read: a zero sample at the source's depth.
  if (!IsRowLayout(channel_bytes)) return sample;
  const uint8_t* pixel = source->Row(y) + PixelOffset(x, channel_bytes);
  sample.channel0 = LoadChannel(pixel, channel_bytes);
  sample.channel1 = LoadChannel(pixel + channel_bytes, channel_bytes);
  sample.channel2 = LoadChannel(pixel + 2 * channel_bytes, channel_bytes);
  // Up only: a caller asking for fewer bits gets the source's own and sees
  // it from `bits`.
  const int32_t target = source->Depth(depth);
  return own < target ? ScaleTo(sample, target) : sample;
}

void PixelAccessor::WriteSample(int32_t x, int32_t y, const ColorSample& sample) const {
  const ColorSample scaled = ScaleTo(sample, source->Depth(-1));
  if (!IsRowLayout(channel_bytes)) return;
  uint8_t* pixel = source->Row(y) + PixelOffset(x, channel_bytes);
  StoreChannel(pixel, channel_bytes, scaled.channel0);
  StoreChannel(pixel + channel_bytes, channel_bytes, scaled.channel1);
  StoreChannel(pixel + 2 * channel_bytes, channel_bytes, scaled.channel2);
}
