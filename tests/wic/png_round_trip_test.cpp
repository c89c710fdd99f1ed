// A host that saves what it opened: Wine's PNG encoder writes the frame,
// WIC's PNG decoder reads it back, and the colours are the golden picture's.
#include <gtest/gtest.h>

#include "tests/wic/wic_test_support.h"

namespace wic_test {
namespace {

// Each step runs only if all before it succeeded, and the first failure is what the caller gets.
// WIC fixes the order: encoder, then frame, size and format before the pixels, and the frame's
// Commit before the encoder's.
HRESULT EncodePng(IWICBitmapSource* source, IStream* out) {
  ComPtr<IWICBitmapEncoder> encoder;
  HRESULT hr = Factory()->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  if (SUCCEEDED(hr)) hr = encoder->Initialize(out, WICBitmapEncoderNoCache);
  ComPtr<IWICBitmapFrameEncode> frame;
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, nullptr);
  if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
  if (SUCCEEDED(hr)) hr = frame->SetSize(640, 400);
  WICPixelFormatGUID format = GUID_WICPixelFormat4bppIndexed;
  // The format goes in as a wish and comes back as what the encoder will really write.
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  // WriteSource converts to whatever format the encoder settled on.
  if (SUCCEEDED(hr)) hr = frame->WriteSource(source, nullptr);
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  return hr;
}

TEST(PngRoundTrip, WinesEncoderWritesWhatReadsBackEqual) {
  for (const char* name : {"/coffee.mki", "/chelsea_cat.mki"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = ReadBytes(TheRun().samples_dir + name);
    const Expected expected = GoldenDecode(TheRun().samples_dir + name);
    ComPtr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(DecoderFromBytes(bytes, &decoder), S_OK);
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);

    ComPtr<IStream> png;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &png), S_OK);
    ASSERT_EQ(EncodePng(frame.Get(), png.Get()), S_OK);
    // STATFLAG_NONAME leaves the name out, so there is no string to free.
    STATSTG stat = {};
    ASSERT_EQ(png->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_GT(stat.cbSize.QuadPart, 100u);

    ComPtr<IWICBitmapDecoder> png_decoder;
    LARGE_INTEGER start = {};
    // Writing moved the stream's position past the start. Without this the PNG decoder would begin
    // reading there and miss the signature.
    ASSERT_EQ(png->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(Factory()->CreateDecoderFromStream(png.Get(), nullptr,
                                                 WICDecodeMetadataCacheOnDemand, &png_decoder),
              S_OK);
    GUID container = {};
    EXPECT_EQ(png_decoder->GetContainerFormat(&container), S_OK);
    EXPECT_EQ(container, GUID_ContainerFormatPng);
    ComPtr<IWICBitmapFrameDecode> png_frame;
    ASSERT_EQ(png_decoder->GetFrame(0, &png_frame), S_OK);
    ComPtr<IWICBitmapSource> bgra;
    // The PNG may store another pixel format than the frame had, so the two are compared as BGRA,
    // where only the colours count.
    ASSERT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, png_frame.Get(), &bgra), S_OK);
    Bytes pixels;
    ASSERT_EQ(CopyAll(bgra.Get(), 32, &pixels), S_OK);
    EXPECT_TRUE(pixels == expected.bgra8);
  }
}

}  // namespace
}  // namespace wic_test
