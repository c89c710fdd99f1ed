#include "converter/picture_scaling.h"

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

// Area averaging: `across(y, taps, out)` gives source row y already
// averaged across, in light, three floats for each output pixel. Each
// source row is then added into the output rows it covers, and an output
// row goes back to sRGB as soon as its last source row is in: shrinking,
// a source row covers at most two output rows, so two rows of sums are all
// the memory the pass needs.
template <typename Across>
RgbPicture Scale(uint32_t width, uint32_t height, PictureSize size, Across across) {
  const auto across_taps = BoxTaps(width, size.width);
  const auto down = BoxTaps(height, size.height);
  static const SrgbEncoder encode;
  RgbPicture scaled;
  scaled.width = size.width;
  scaled.height = size.height;
  scaled.rgb.resize(size_t{size.width} * size.height * 3);

  const size_t row_floats = size_t{size.width} * 3;
  std::vector<float> row(row_floats);
  std::vector<float> sums[2] = {std::vector<float>(row_floats), std::vector<float>(row_floats)};
  uint32_t next_tap[2] = {0, 0};  // of output rows y and y + 1, by y % 2
  uint32_t first_open = 0;        // the first output row not yet written
  for (uint32_t y = 0; y < height && first_open < size.height; ++y) {
    across(y, across_taps, row.data());
    for (uint32_t out_y = first_open; out_y < size.height && out_y <= first_open + 1; ++out_y) {
      const std::vector<Tap>& taps = down[out_y];
      uint32_t& tap = next_tap[out_y % 2];
      if (tap >= taps.size() || taps[tap].source != y) continue;
      std::vector<float>& sum = sums[out_y % 2];
      const float weight = taps[tap].weight;
      if (tap == 0) {
        for (size_t i = 0; i < row_floats; ++i) sum[i] = 0.0f + weight * row[i];
      } else {
        for (size_t i = 0; i < row_floats; ++i) sum[i] += weight * row[i];
      }
      if (++tap == taps.size()) {
        uint8_t* out = scaled.rgb.data() + size_t{out_y} * row_floats;
        for (size_t i = 0; i < row_floats; ++i) out[i] = encode(sum[i]);
        tap = 0;
        first_open = out_y + 1;
      }
    }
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
  return Scale(picture.width, picture.height, size,
               [&](uint32_t y, const std::vector<std::vector<Tap>>& taps, float* out) {
                 const uint8_t* row = picture.rgb.data() + size_t{y} * picture.width * 3;
                 for (size_t x = 0; x < taps.size(); ++x) {
                   float sum[3] = {0, 0, 0};
                   for (const Tap& tap : taps[x]) {
                     const uint8_t* pixel = row + 3 * size_t{tap.source};
                     for (int c = 0; c < 3; ++c) sum[c] += tap.weight * linear[pixel[c]];
                   }
                   for (int c = 0; c < 3; ++c) out[3 * x + c] = sum[c];
                 }
               });
}

RgbPicture ScaleDown(const PackedPicture& picture, PictureSize size) {
  std::array<std::array<float, 3>, 16> light;
  for (size_t i = 0; i < 16; ++i) {
    const Colour& c = picture.palette[i];
    light[i] = {LinearFromSrgb(c.red), LinearFromSrgb(c.green), LinearFromSrgb(c.blue)};
  }
  const size_t row_bytes = (size_t{picture.width} + 1) / 2;
  return Scale(picture.width, picture.height, size,
               [&](uint32_t y, const std::vector<std::vector<Tap>>& taps, float* out) {
                 const uint8_t* row = picture.rows.data() + y * row_bytes;
                 for (size_t x = 0; x < taps.size(); ++x) {
                   float sum[3] = {0, 0, 0};
                   for (const Tap& tap : taps[x]) {
                     const uint8_t pair = row[tap.source / 2];
                     const auto& colour = light[tap.source % 2 == 0 ? pair >> 4 : pair & 15];
                     for (int c = 0; c < 3; ++c) sum[c] += tap.weight * colour[c];
                   }
                   for (int c = 0; c < 3; ++c) out[3 * x + c] = sum[c];
                 }
               });
}

}  // namespace mki_tool
