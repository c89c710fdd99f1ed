// IWICBitmapDecoder for MAKI v1: one frame, read whole from the stream at
// Initialize. Registered as ThreadingModel Both: the one mutable thing, the
// picture set by Initialize, is guarded by a lock, and what frames share is
// immutable.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include "wic/com_object.h"
#include "wic/decoded_picture.h"

namespace mki_wic {

class BitmapDecoder final : public ComObject<BitmapDecoder, IWICBitmapDecoder> {
 public:
  // A new decoder with one reference.
  static HRESULT Create(REFIID iid, void** object);

  // IWICBitmapDecoder
  HRESULT STDMETHODCALLTYPE QueryCapability(IStream* stream, DWORD* capability) override;
  HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, WICDecodeOptions options) override;
  HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override;
  HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo** info) override;
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* palette) override;
  HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override;
  HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource** preview) override;
  HRESULT STDMETHODCALLTYPE GetColorContexts(UINT count, IWICColorContext** contexts,
                                             UINT* actual) override;
  HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override;
  HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) override;

 private:
  friend ComObject;
  BitmapDecoder();
  ~BitmapDecoder();
  // The picture with a reference for the caller, or null before Initialize.
  DecodedPicture* Picture();

  CRITICAL_SECTION lock_;
  DecodedPicture* picture_ = nullptr;
};

}  // namespace mki_wic
