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

// Light back to 8-bit sRGB by table, not a power per channel: `first`
// gives for each of 4096 equal steps of light the code its start rounds to,
// `rise[k]` the light from which code k + 1 takes over; a step holds at most
// a few codes, so one or two comparisons finish the search.
class SrgbEncoder {
 public:
  SrgbEncoder() {
    for (int k = 0; k < 255; ++k) {
      const double v = (k + 0.5) / 255.0;
      rise_[k] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    rise_[255] = 2.0f;  // never reached
    int code = 0;
    for (int i = 0; i < kSteps; ++i) {
      while (rise_[code] <= static_cast<float>(i) / kSteps) ++code;
      first_[i] = static_cast<uint8_t>(code);
    }
  }

  uint8_t operator()(float value) const {
    const float v = std::clamp(value, 0.0f, 1.0f);
    unsigned code = first_[std::min(kSteps - 1, static_cast<int>(v * kSteps))];
    while (rise_[code] <= v) ++code;
    return static_cast<uint8_t>(code);
  }

 private:
  static constexpr int kSteps = 4096;
  std::array<float, 256> rise_;
  std::array<uint8_t, kSteps> first_;
};

// Area averaging of a picture whose rows `to_linear(y, out)` gives as light,
// three floats a pixel: across first, then down, then back to sRGB.
template <typename RowToLinear>
RgbPicture Scale(uint32_t width, uint32_t height, PictureSize size, RowToLinear to_linear) {
  const auto across = BoxTaps(width, size.width);
  const auto down = BoxTaps(height, size.height);

  std::vector<float> row(size_t{width} * 3);
  std::vector<float> narrow(size_t{height} * size.width * 3);
  for (uint32_t y = 0; y < height; ++y) {
    to_linear(y, row.data());
    float* out = narrow.data() + size_t{y} * size.width * 3;
    for (uint32_t x = 0; x < size.width; ++x) {
      float sum[3] = {0, 0, 0};
      for (const Tap& tap : across[x]) {
        for (int c = 0; c < 3; ++c) sum[c] += tap.weight * row[3 * tap.source + c];
      }
      for (int c = 0; c < 3; ++c) out[3 * x + c] = sum[c];
    }
  }
  static const SrgbEncoder encode;
  RgbPicture scaled;
  scaled.width = size.width;
  scaled.height = size.height;
  scaled.rgb.resize(size_t{size.width} * size.height * 3);
  std::vector<float> sums(size_t{size.width} * 3);
  for (uint32_t y = 0; y < size.height; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (const Tap& tap : down[y]) {
      const float* in = narrow.data() + size_t{tap.source} * size.width * 3;
      for (size_t i = 0; i < sums.size(); ++i) sums[i] += tap.weight * in[i];
    }
    uint8_t* out = scaled.rgb.data() + size_t{y} * size.width * 3;
    for (size_t i = 0; i < sums.size(); ++i) out[i] = encode(sums[i]);
  }
  return scaled;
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
  return Scale(picture.width, picture.height, size, [&](uint32_t y, float* out) {
    const uint8_t* row = picture.rgb.data() + size_t{y} * picture.width * 3;
    for (size_t i = 0; i < size_t{picture.width} * 3; ++i) out[i] = linear[row[i]];
  });
}

RgbPicture ScaleDown(const PackedPicture& picture, PictureSize size) {
  std::array<std::array<float, 3>, 16> light;
  for (size_t i = 0; i < 16; ++i) {
    const Colour& c = picture.palette[i];
    light[i] = {LinearFromSrgb(c.red), LinearFromSrgb(c.green), LinearFromSrgb(c.blue)};
  }
  const size_t row_bytes = (size_t{picture.width} + 1) / 2;
  return Scale(picture.width, picture.height, size, [&](uint32_t y, float* out) {
    const uint8_t* row = picture.rows.data() + y * row_bytes;
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t pair = row[x / 2];
      const std::array<float, 3>& c = light[x % 2 == 0 ? pair >> 4 : pair & 15];
      out[3 * x] = c[0], out[3 * x + 1] = c[1], out[3 * x + 2] = c[2];
    }
  });
}

}  // namespace mki_tool
