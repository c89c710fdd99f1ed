#include "wic/frame_decode.h"

#include "wic/guids.h"
#include "wic/pixel_copy.h"
#include "wic/text_metadata.h"

namespace mki_wic {
namespace {

// Windows' usual 96 dots per inch for a density of 1. A double-width
// picture (x_density 2) has pixels twice as wide as tall, so twice as many
// of them fit in an inch downwards as across: 96 x 192, and a host that
// honours the resolution shows it 640 x 200, as it was seen.
constexpr double kBaseDpi = 96.0;

}  // namespace

HRESULT FrameDecode::Create(DecodedPicture* picture, IWICBitmapFrameDecode** frame) {
  *frame = Make(picture);
  return *frame == nullptr ? E_OUTOFMEMORY : S_OK;
}

FrameDecode::FrameDecode(DecodedPicture* picture) : picture_(picture) {
  picture_->AddRef();
}

FrameDecode::~FrameDecode() {
  picture_->Release();
}

HRESULT FrameDecode::GetSize(UINT* width, UINT* height) {
  if (width == nullptr || height == nullptr) return E_INVALIDARG;
  // Every row the picture has, also when its header asks for a 640 x 200
  // display: the resolution carries that.
  *width = MAKI_WIDTH;
  *height = MAKI_HEIGHT;
  return S_OK;
}

HRESULT FrameDecode::GetPixelFormat(WICPixelFormatGUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = kPixelFormat4bppIndexed;
  return S_OK;
}

HRESULT FrameDecode::GetResolution(double* dpi_x, double* dpi_y) {
  if (dpi_x == nullptr || dpi_y == nullptr) return E_INVALIDARG;
  *dpi_x = kBaseDpi * picture_->info().y_density;
  *dpi_y = kBaseDpi * picture_->info().x_density;
  return S_OK;
}

HRESULT FrameDecode::CopyPalette(IWICPalette* palette) {
  if (palette == nullptr) return E_INVALIDARG;
  WICColor colors[MAKI_COLORS];
  for (int i = 0; i < MAKI_COLORS; ++i) {
    const uint8_t* rgb = picture_->info().palette[i];
    colors[i] = 0xff000000u | static_cast<WICColor>(rgb[0]) << 16 |
                static_cast<WICColor>(rgb[1]) << 8 | rgb[2];
  }
  return palette->InitializeCustom(colors, MAKI_COLORS);
}

HRESULT FrameDecode::CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size,
                                BYTE* buffer) {
  return CopyPacked4Pixels(picture_->pixels(), MAKI_WIDTH, MAKI_HEIGHT, DecodedPicture::kStride,
                           rect, stride, buffer_size, buffer);
}

HRESULT FrameDecode::GetMetadataQueryReader(IWICMetadataQueryReader** reader) {
  if (reader == nullptr) return E_INVALIDARG;
  return TextMetadata::Create(picture_, reader);
}

HRESULT FrameDecode::GetColorContexts(UINT, IWICColorContext**, UINT* actual) {
  if (actual == nullptr) return E_INVALIDARG;
  *actual = 0;
  return S_OK;
}

HRESULT FrameDecode::GetThumbnail(IWICBitmapSource** thumbnail) {
  if (thumbnail == nullptr) return E_INVALIDARG;
  *thumbnail = nullptr;
  return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

}  // namespace mki_wic
