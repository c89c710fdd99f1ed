/*
 * Scales an RGB picture to a given size through two pixbufs: one wraps the caller's pixels, the
 * other is a new target that starts out black. A single scale is chosen from the two side ratios,
 * and it also settles the filter. The result is copied row by row into the caller's vector, and
 * both pixbufs are released on every way out.
 */
#include "converter/picture_fitting.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mki_tool {
namespace {

// The pixels are handed over by a pointer cast and copied back with memcpy, so a padding byte in
// Colour would shift every pixel after the first.
static_assert(sizeof(Colour) == 3, "Colour is packed RGB, as a pixbuf's rows");

// True for 1, 2, 3 and so on, false for any shrinking such as 0.5. The tolerance absorbs the
// rounding of the division.
bool WholeFactor(double scale) {
  return scale >= 1.0 && std::fabs(scale - std::round(scale)) < 1e-9;
}

}  // namespace

// Width and height must not be zero, as they are divisors, and pixels must hold width x height
// entries.
bool FitPicture(const std::vector<Colour>& pixels, uint32_t width, uint32_t height, FitMode mode,
                uint32_t to_width, uint32_t to_height, std::vector<Colour>* out, std::string* why) {
  // The source is only read: GdkPixbuf takes the rows as they are.
  GdkPixbuf* source = gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(pixels.data()), GDK_COLORSPACE_RGB, FALSE, 8,
      static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 3), nullptr,
      nullptr);
  GdkPixbuf* target = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(to_width),
                                     static_cast<int>(to_height));
  if (source == nullptr || target == nullptr) {
    if (source != nullptr) g_object_unref(source);
    if (target != nullptr) g_object_unref(target);
    *why = "out of memory";
    return false;
  }
  gdk_pixbuf_fill(target, 0x000000ff);  // black where a fitted picture leaves room
  const double across = static_cast<double>(to_width) / width;
  const double down = static_cast<double>(to_height) / height;
  // For 800 x 600 into 640 x 400 the ratios are 0.8 and 0.667. Fit takes 0.667 and gives 533 x 400
  // at x = 53; fill takes 0.8 and gives 640 x 480.
  const double scale = mode == FitMode::kFit ? std::min(across, down) : std::max(across, down);
  const GdkInterpType filter = WholeFactor(scale) ? GDK_INTERP_NEAREST : GDK_INTERP_BILINEAR;
  if (mode == FitMode::kFit) {
    // The lower bound keeps a very thin picture visible: 10000 x 1 scales by 0.064, and its height
    // would round to 0.
    const int w = std::clamp(static_cast<int>(std::lround(width * scale)), 1, static_cast<int>(to_width));
    const int h = std::clamp(static_cast<int>(std::lround(height * scale)), 1, static_cast<int>(to_height));
    const int x = (static_cast<int>(to_width) - w) / 2;
    const int y = (static_cast<int>(to_height) - h) / 2;
    // The scales are worked out again from the rounded size, so that the source covers the w x h
    // area exactly.
    gdk_pixbuf_scale(source, target, x, y, w, h, x, y, static_cast<double>(w) / width,
                     static_cast<double>(h) / height, filter);
  } else {
    // Zero or negative here: 480 rows over 400 give y = -40, so 40 rows are lost at the top and 40
    // at the bottom.
    const double x = (to_width - width * scale) / 2;
    const double y = (to_height - height * scale) / 2;
    gdk_pixbuf_scale(source, target, 0, 0, static_cast<int>(to_width), static_cast<int>(to_height),
                     x, y, scale, scale, filter);
  }
  // Pixbuf rows may be padded at the end while the output has no gaps, hence the copy by row.
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(target));
  const uint8_t* rows = gdk_pixbuf_read_pixels(target);
  out->resize(size_t{to_width} * to_height);
  for (uint32_t row = 0; row < to_height; ++row) {
    std::memcpy(out->data() + size_t{row} * to_width, rows + row * stride, size_t{to_width} * 3);
  }
  g_object_unref(source);
  g_object_unref(target);
  return true;
}

}  // namespace mki_tool
