// Colour samples and the abstract pixel source that the 24-bit conversion
// reads. A source keeps rows of three little-endian channels per pixel, of
// 1, 2 or 4 bytes each; a PixelAccessor reads and writes those rows and
// scales samples between bit depths.
#pragma once

#include <cstdint>

// One pixel's colour: three channel values of `bits` bits each. A 32-bit
// channel is kept as its bit pattern, so values above 2^31 - 1 read negative.
struct ColorSample {
  int32_t channel0;  // blue in a 24-bit DIB
  int32_t channel1;  // green
  int32_t channel2;  // red
  int32_t bits;
};

// What a source gives for a pixel: a colour as it stands when `indirect` is
// 0, otherwise something only the source itself can turn into a colour
// (through ToColor), such as a palette index.
struct RawPixel {
  int32_t channel0;
  int32_t channel1;
  int32_t channel2;
  int32_t bits;
  int32_t indirect;
};

// A picture the toolkit can read. The order of the first six virtual
// operations is fixed; the toolkit calls ToColor, Row, Pixel and Depth only.
class PixelSource {
 public:
  // The colour of a pixel whose `indirect` is nonzero.
  virtual ColorSample ToColor(const RawPixel& raw) = 0;
  // The inverse of ToColor: the raw pixel a source would store for a colour.
  // The default stores it as it stands.
  virtual RawPixel FromColor(const ColorSample& color);
  // Address of row y: pixel x at byte 3 * channel_bytes * x, readable and
  // writable.
  virtual uint8_t* Row(int32_t y) = 0;
  virtual RawPixel Pixel(int32_t x, int32_t y, int32_t depth) = 0;
  // The counterpart of Pixel: stores a raw pixel. The default ignores it.
  virtual void SetPixel(int32_t x, int32_t y, const RawPixel& raw);
  // For -1, the bits per channel stored in the rows; for any other request,
  // the depth a sample asked for at that depth is given at. Must be a pure
  // query whose answers are fixed points: Depth(Depth(d)) == Depth(d).
  virtual int32_t Depth(int32_t requested) = 0;

  virtual ~PixelSource();
};

// Reads and writes samples of a source. Not an owner of the source.
struct PixelAccessor {
  PixelSource* source;
  int32_t channel_bytes;  // 1, 2 or 4 for valid rows; set by SetChannelBits

  // Bytes per channel for values of `bits` bits; a 17- to 24-bit channel
  // takes 4 bytes, not 3. Returns the bytes per pixel.
  int32_t SetChannelBits(int32_t bits);

  // The sample at the depth the source answers for `depth`: high bits kept
  // when scaling down, 0 and the largest value kept when scaling up.
  ColorSample Scale(const ColorSample& sample, int32_t depth) const;

  // The source's pixel at x, y, resolved through ToColor when indirect and
  // scaled to the source's answer for `depth`.
  ColorSample GetSample(int32_t x, int32_t y, int32_t depth) const;
  // One channel (0, 1 or 2) of GetSample; 0 for any other channel number.
  int32_t GetChannel(int32_t x, int32_t y, uint32_t channel, int32_t depth) const;

  // Pixel x of row y read from the source's rows, scaled up (never down) to
  // the source's answer for `depth`.
  ColorSample ReadSample(int32_t x, int32_t y, int32_t depth) const;
  // The sample scaled to the source's own depth and stored into its rows.
  void WriteSample(int32_t x, int32_t y, const ColorSample& sample) const;
};

// A picture for DibBuffer::FromPixelSource.
struct SourcePicture {
  int32_t width;
  int32_t height;
  PixelAccessor accessor;
};
