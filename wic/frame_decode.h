// The picture's one frame: 640 x 400 pixels of 4 bits with the picture's
// 16 colours, its densities as the resolution, its header text as metadata.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include "wic/com_object.h"
#include "wic/decoded_picture.h"

namespace mki_wic {

class FrameDecode final
    : public ComObject<FrameDecode, IWICBitmapFrameDecode, IWICBitmapSource> {
 public:
  // A frame over `picture` (which it holds a reference to), with one
  // reference for the caller.
  static HRESULT Create(DecodedPicture* picture, IWICBitmapFrameDecode** frame);

  // IWICBitmapSource
  HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override;
  HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT STDMETHODCALLTYPE GetResolution(double* dpi_x, double* dpi_y) override;
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* palette) override;
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT buffer_size,
                                       BYTE* buffer) override;

  // IWICBitmapFrameDecode
  HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override;
  HRESULT STDMETHODCALLTYPE GetColorContexts(UINT count, IWICColorContext** contexts,
                                             UINT* actual) override;
  HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override;

 private:
  friend ComObject;
  explicit FrameDecode(DecodedPicture* picture);
  ~FrameDecode();

  DecodedPicture* const picture_;
};

}  // namespace mki_wic
