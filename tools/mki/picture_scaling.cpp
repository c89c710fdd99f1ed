#include "tools/mki/picture_scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace mki_tool {
namespace {

float LinearFromSrgb(uint8_t value) {
  const float v = value / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

uint8_t SrgbFromLinear(float value) {
  const float v = std::clamp(value, 0.0f, 1.0f);
  const float encoded = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(encoded * 255.0f));
}

// For each output pixel along one side, the source pixels it covers and how
// much of each (the weights of one output pixel add up to 1).
struct Tap {
  uint32_t source;
  float weight;
};

std::vector<std::vector<Tap>> BoxTaps(uint32_t from, uint32_t to) {
  std::vector<std::vector<Tap>> taps(to);
  const double step = static_cast<double>(from) / to;
  for (uint32_t i = 0; i < to; ++i) {
    const double begin = i * step;
    const double end = (i + 1) * step;
    for (uint32_t s = static_cast<uint32_t>(begin); s < from && s < end; ++s) {
      const double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      if (covered > 1e-9) taps[i].push_back({s, static_cast<float>(covered / step)});
    }
  }
  return taps;
}

}  // namespace

PictureSize SizeToFit(uint32_t width, uint32_t height, uint32_t box) {
  if (width == 0 || height == 0) return {width, height};
  const double scale = std::min({1.0, static_cast<double>(box) / width,
                                 static_cast<double>(box) / height});
  auto side = [scale](uint32_t length) {
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(length * scale)));
  };
  return {std::min(width, side(width)), std::min(height, side(height))};
}

RgbPicture ScaleDown(const RgbPicture& picture, PictureSize size) {
  std::array<float, 256> linear;
  for (int i = 0; i < 256; ++i) linear[i] = LinearFromSrgb(static_cast<uint8_t>(i));
  const auto across = BoxTaps(picture.width, size.width);
  const auto down = BoxTaps(picture.height, size.height);

  // Across first, into linear light: picture.height rows of size.width.
  std::vector<float> narrow(size_t{picture.height} * size.width * 3);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.rgb.data() + size_t{y} * picture.width * 3;
    float* out = narrow.data() + size_t{y} * size.width * 3;
    for (uint32_t x = 0; x < size.width; ++x) {
      float sum[3] = {0, 0, 0};
      for (const Tap& tap : across[x]) {
        for (int c = 0; c < 3; ++c) sum[c] += tap.weight * linear[row[3 * tap.source + c]];
      }
      for (int c = 0; c < 3; ++c) out[3 * x + c] = sum[c];
    }
  }
  // Then down, back to sRGB.
  RgbPicture scaled;
  scaled.width = size.width;
  scaled.height = size.height;
  scaled.rgb.resize(size_t{size.width} * size.height * 3);
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      float sum[3] = {0, 0, 0};
      for (const Tap& tap : down[y]) {
        const float* in = narrow.data() + (size_t{tap.source} * size.width + x) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += tap.weight * in[c];
      }
      uint8_t* out = scaled.rgb.data() + (size_t{y} * size.width + x) * 3;
      for (int c = 0; c < 3; ++c) out[c] = SrgbFromLinear(sum[c]);
    }
  }
  return scaled;
}

RgbPicture ExpandToRgb(const PackedPicture& picture) {
  RgbPicture rgb;
  rgb.width = picture.width;
  rgb.height = picture.height;
  rgb.rgb.resize(size_t{picture.width} * picture.height * 3);
  const size_t row_bytes = (size_t{picture.width} + 1) / 2;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t pair = picture.rows[y * row_bytes + x / 2];
      const Colour& c = picture.palette[x % 2 == 0 ? pair >> 4 : pair & 15];
      uint8_t* out = rgb.rgb.data() + (size_t{y} * picture.width + x) * 3;
      out[0] = c.red;
      out[1] = c.green;
      out[2] = c.blue;
    }
  }
  return rgb;
}

}  // namespace mki_tool
