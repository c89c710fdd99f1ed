// CopyPixels on the native frame and through the converter: rectangles at
// odd and even pixels, tight and wide strides, and every refusal leaving
// the caller's buffer as it was.
#include <gtest/gtest.h>

#include <climits>

#include "tests/wic/wic_test_support.h"

namespace wic_test {
namespace {

constexpr uint8_t kGuard = 0xa5;

struct Picture {
  Expected expected;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
};

// gradient_a.mki: bands, bars and a band of noise, so a misplaced nibble shows.
Picture OpenGradient() {
  Picture picture;
  const std::string path = TheRun().fixtures_dir + "/gradient_a.mki";
  const Bytes bytes = ReadBytes(path);
  picture.expected = GoldenDecode(path);
  EXPECT_EQ(DecoderFromBytes(bytes, &picture.decoder), S_OK);
  if (picture.decoder) {
    EXPECT_EQ(picture.decoder->GetFrame(0, &picture.frame), S_OK);
  }
  return picture;
}

size_t NeededBytes(const WICRect& rect, UINT stride, int bits_per_pixel) {
  const size_t row = (size_t{static_cast<UINT>(rect.Width)} * bits_per_pixel + 7) / 8;
  return size_t{stride} * (rect.Height - 1) + row;
}

// The rectangle as the 4-bit frame must give it, built from the library's
// one-index-a-byte decode: left pixel high, an odd width's last low nibble 0,
// guard bytes between rows and after the last.
Bytes Packed4Rect(const Expected& expected, const WICRect& rect, UINT stride, size_t size) {
  Bytes out(size, kGuard);
  for (int y = 0; y < rect.Height; ++y) {
    const uint8_t* row = &expected.index8[size_t(rect.Y + y) * 640 + rect.X];
    for (int x = 0; x < rect.Width; x += 2) {
      const uint8_t right = x + 1 < rect.Width ? row[x + 1] : 0;
      out[size_t(y) * stride + x / 2] = static_cast<uint8_t>(row[x] << 4 | right);
    }
  }
  return out;
}

Bytes Bgra8Rect(const Expected& expected, const WICRect& rect, UINT stride, size_t size) {
  Bytes out(size, kGuard);
  for (int y = 0; y < rect.Height; ++y) {
    const uint8_t* row = &expected.bgra8[(size_t(rect.Y + y) * 640 + rect.X) * 4];
    std::copy(row, row + size_t(rect.Width) * 4, out.begin() + size_t(y) * stride);
  }
  return out;
}

const WICRect kRects[] = {
    {0, 0, 640, 400},   // the whole picture
    {1, 0, 639, 400},   // every row shifted by a nibble
    {3, 5, 7, 9},       // odd left, odd width
    {2, 181, 5, 30},    // even left, odd width, in the noise
    {639, 399, 1, 1},   // the last pixel
    {0, 200, 640, 1},   // one row
    {101, 37, 300, 250},
    {0, 0, 1, 400},     // one column
};

TEST(CopyPixels, RectanglesAndStridesNative) {
  Picture picture = OpenGradient();
  ASSERT_TRUE(picture.frame);
  for (const WICRect& rect : kRects) {
    const UINT tight = (rect.Width + 1) / 2;
    for (UINT stride : {tight, tight + 13}) {
      SCOPED_TRACE(testing::Message() << "rect " << rect.X << "," << rect.Y << " " << rect.Width
                                      << "x" << rect.Height << " stride " << stride);
      const size_t needed = NeededBytes(rect, stride, 4);
      Bytes buffer(needed + 7, kGuard);
      ASSERT_EQ(picture.frame->CopyPixels(&rect, stride, static_cast<UINT>(needed), buffer.data()),
                S_OK);
      EXPECT_TRUE(buffer == Packed4Rect(picture.expected, rect, stride, buffer.size()));
    }
  }
}

TEST(CopyPixels, RectanglesAndStridesThroughTheConverter) {
  Picture picture = OpenGradient();
  ASSERT_TRUE(picture.frame);
  ComPtr<IWICBitmapSource> bgra;
  ASSERT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, picture.frame.Get(), &bgra), S_OK);
  for (const WICRect& rect : kRects) {
    const UINT tight = rect.Width * 4;
    for (UINT stride : {tight, tight + 20}) {
      SCOPED_TRACE(testing::Message() << "rect " << rect.X << "," << rect.Y << " " << rect.Width
                                      << "x" << rect.Height << " stride " << stride);
      const size_t needed = NeededBytes(rect, stride, 32);
      Bytes buffer(needed + 8, kGuard);
      ASSERT_EQ(bgra->CopyPixels(&rect, stride, static_cast<UINT>(needed), buffer.data()), S_OK);
      EXPECT_TRUE(buffer == Bgra8Rect(picture.expected, rect, stride, buffer.size()));
    }
  }
}

// Refusals, and rectangles with no pixels (which succeed), leave the
// buffer as it was.
TEST(CopyPixels, RefusalsAndEmptyRectanglesWriteNothing) {
  Picture picture = OpenGradient();
  ASSERT_TRUE(picture.frame);
  const WICRect small = {10, 10, 20, 3};
  const struct Case {
    const char* what;
    bool whole;  // a null rectangle
    WICRect rect;
    UINT stride;
    UINT size;
    HRESULT want;
  } cases[] = {
      {"whole picture, a byte short", true, {}, 320, 320 * 400 - 1, WINCODEC_ERR_INSUFFICIENTBUFFER},
      {"wide stride, a byte short", false, small, 100, 100 * 2 + 10 - 1,
       WINCODEC_ERR_INSUFFICIENTBUFFER},
      {"wide stride, the last row without its padding", false, small, 100, 100 * 2 + 10, S_OK},
      {"stride under a row", false, small, 9, 1000, E_INVALIDARG},
      // 7 pixels take 4 bytes: the last one has a byte of its own.
      {"odd width, stride a nibble short", false, {3, 5, 7, 9}, 3, 1000, E_INVALIDARG},
      {"odd width, the last row a byte short", false, {3, 5, 7, 9}, 4, 4 * 8 + 4 - 1,
       WINCODEC_ERR_INSUFFICIENTBUFFER},
      {"left of the picture", false, {-1, 0, 2, 2}, 16, 1000, E_INVALIDARG},
      {"above the picture", false, {0, -1, 2, 2}, 16, 1000, E_INVALIDARG},
      {"past the right edge", false, {1, 0, 640, 1}, 320, 1000, E_INVALIDARG},
      {"past the bottom", false, {0, 1, 2, 400}, 16, 100000, E_INVALIDARG},
      {"negative width", false, {5, 5, -2, 1}, 16, 1000, E_INVALIDARG},
      {"width that wraps", false, {1, 0, INT_MAX, 1}, 16, 1000, E_INVALIDARG},
      {"height that wraps", false, {0, 1, 1, INT_MAX}, 16, 1000, E_INVALIDARG},
      {"no rows", false, {3, 5, 7, 0}, 4, 0, S_OK},
      {"no columns", false, {3, 5, 0, 9}, 0, 0, S_OK},
      {"no rows below the last", false, {0, 400, 640, 0}, 320, 0, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes buffer(c.size + 64, kGuard);
    const HRESULT hr = picture.frame->CopyPixels(c.whole ? nullptr : &c.rect, c.stride, c.size,
                                                 buffer.data());
    EXPECT_EQ(hr, c.want);
    if (FAILED(c.want) || (!c.whole && (c.rect.Width == 0 || c.rect.Height == 0))) {
      EXPECT_TRUE(buffer == Bytes(buffer.size(), kGuard)) << "written";
    }
  }
  EXPECT_EQ(picture.frame->CopyPixels(nullptr, 320, 320 * 400, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace wic_test
