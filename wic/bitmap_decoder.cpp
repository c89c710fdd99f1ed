/*
 * Serves WIC one picture per decoder. Initialize reads and decodes the whole stream under the lock
 * and keeps the result in picture_; GetFrameCount and GetFrame then borrow it through Picture, and
 * fail with WINCODEC_ERR_NOTINITIALIZED while there is none. QueryCapability and the
 * container-level queries do not depend on that state.
 */
#include "wic/bitmap_decoder.h"

#include "wic/frame_decode.h"
#include "wic/guids.h"
#include "wic/stream_input.h"

namespace mki_wic {

HRESULT BitmapDecoder::Create(REFIID iid, void** object) {
  return MakeAs(iid, object);
}

BitmapDecoder::BitmapDecoder() { InitializeCriticalSection(&lock_); }

BitmapDecoder::~BitmapDecoder() {
  // Drops only the decoder's reference; frames still alive hold their own and keep the picture.
  if (picture_ != nullptr) picture_->Release();
  DeleteCriticalSection(&lock_);
}

// The reference is taken before the lock is left, so the pointer stays good whatever becomes of
// the decoder. A caller that gets non-null must Release it.
DecodedPicture* BitmapDecoder::Picture() {
  EnterCriticalSection(&lock_);
  DecodedPicture* picture = picture_;
  if (picture != nullptr) picture->AddRef();
  LeaveCriticalSection(&lock_);
  return picture;
}

// A stream without the signature is no error: the call succeeds with a capability of 0.
HRESULT BitmapDecoder::QueryCapability(IStream* stream, DWORD* capability) {
  if (stream == nullptr || capability == nullptr) return E_INVALIDARG;
  // The signature is all a MAKI v1 picture has to be known by; one that is
  // cut short is still this decoder's to refuse with WINCODEC_ERR_BADIMAGE.
  *capability = StreamHasSignature(stream) ? WICBitmapDecoderCapabilityCanDecodeAllImages : 0;
  return S_OK;
}

HRESULT BitmapDecoder::Initialize(IStream* stream, WICDecodeOptions) {
  if (stream == nullptr) return E_INVALIDARG;
  // Held through the whole read, so two threads cannot both find picture_ null and overwrite each
  // other's picture.
  EnterCriticalSection(&lock_);
  HRESULT hr = WINCODEC_ERR_WRONGSTATE;
  // Read leaves picture_ null when it fails, so Initialize may be tried again; after a success
  // every further call gets WINCODEC_ERR_WRONGSTATE.
  if (picture_ == nullptr) hr = DecodedPicture::Read(stream, &picture_);
  LeaveCriticalSection(&lock_);
  return hr;
}

HRESULT BitmapDecoder::GetContainerFormat(GUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = kContainerFormatMaki;
  return S_OK;
}

HRESULT BitmapDecoder::GetDecoderInfo(IWICBitmapDecoderInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = nullptr;
  // The info WIC builds from the registry, so that what a host reads here is
  // what the registration says.
  IWICImagingFactory* factory = nullptr;
  HRESULT hr = CoCreateInstance(kImagingFactoryClsid, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory), reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  IWICComponentInfo* component = nullptr;
  hr = factory->CreateComponentInfo(kDecoderClsid, &component);
  factory->Release();
  if (FAILED(hr)) return hr;
  // The interface handed out carries its own reference, so component can be released whether or
  // not this succeeds.
  hr = component->QueryInterface(__uuidof(IWICBitmapDecoderInfo), reinterpret_cast<void**>(info));
  component->Release();
  return hr;
}

HRESULT BitmapDecoder::CopyPalette(IWICPalette*) {
  // The palette is the frame's.
  return WINCODEC_ERR_PALETTEUNAVAILABLE;
}

HRESULT BitmapDecoder::GetMetadataQueryReader(IWICMetadataQueryReader** reader) {
  if (reader == nullptr) return E_INVALIDARG;
  *reader = nullptr;
  // The header text is the frame's, as hosts look for it there.
  return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

HRESULT BitmapDecoder::GetPreview(IWICBitmapSource** preview) {
  if (preview == nullptr) return E_INVALIDARG;
  *preview = nullptr;
  return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

// Having no colour contexts is a success with a count of 0.
HRESULT BitmapDecoder::GetColorContexts(UINT, IWICColorContext**, UINT* actual) {
  if (actual == nullptr) return E_INVALIDARG;
  *actual = 0;
  return S_OK;
}

HRESULT BitmapDecoder::GetThumbnail(IWICBitmapSource** thumbnail) {
  if (thumbnail == nullptr) return E_INVALIDARG;
  *thumbnail = nullptr;
  return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

HRESULT BitmapDecoder::GetFrameCount(UINT* count) {
  if (count == nullptr) return E_INVALIDARG;
  DecodedPicture* picture = Picture();
  *count = picture != nullptr ? 1 : 0;
  // The count has already been set to 0 for the caller.
  if (picture == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
  picture->Release();
  return S_OK;
}

HRESULT BitmapDecoder::GetFrame(UINT index, IWICBitmapFrameDecode** frame) {
  if (frame == nullptr) return E_INVALIDARG;
  *frame = nullptr;
  DecodedPicture* picture = Picture();
  if (picture == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
  // Index 0 is the only frame. The new frame takes its own reference, so the Release below gives
  // back just the one from Picture, on either path.
  const HRESULT hr = index == 0 ? FrameDecode::Create(picture, frame) : WINCODEC_ERR_FRAMEMISSING;
  picture->Release();
  return hr;
}

}  // namespace mki_wic
