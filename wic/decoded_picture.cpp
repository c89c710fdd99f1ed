#include "wic/decoded_picture.h"

#include <wincodec.h>

#include <new>

#include "wic/object_memory.h"
#include "wic/stream_input.h"

namespace mki_wic {
namespace {

HRESULT FromStatus(maki_status status) {
  switch (status) {
    case MAKI_OK: return S_OK;
    case MAKI_NOT_MAKI: return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    case MAKI_TRUNCATED: return WINCODEC_ERR_BADIMAGE;
    case MAKI_OUT_OF_MEMORY: return E_OUTOFMEMORY;
    default: return E_UNEXPECTED;
  }
}

// The picture's bytes and the decoder's flag map, only while it decodes.
struct ReadBuffers {
  uint8_t input[MAKI_MAX_PICTURE_BYTES];
  uint8_t scratch[MAKI_SCRATCH_BYTES];
};

}  // namespace

HRESULT DecodedPicture::Read(IStream* stream, DecodedPicture** picture) {
  *picture = nullptr;
  // Plain bytes, filled before they are read: no constructor to run.
  ReadBuffers* buffers = static_cast<ReadBuffers*>(AllocateObjectMemory(sizeof(ReadBuffers)));
  void* memory = AllocateObjectMemory(sizeof(DecodedPicture));
  DecodedPicture* made = memory != nullptr ? new (memory) DecodedPicture : nullptr;
  HRESULT hr = (buffers != nullptr && made != nullptr) ? S_OK : E_OUTOFMEMORY;

  size_t size = 0;
  if (SUCCEEDED(hr)) hr = ReadPictureBytes(stream, buffers->input, &size);
  if (SUCCEEDED(hr)) {
    made->info_.struct_size = sizeof made->info_;
    hr = FromStatus(maki_get_info(buffers->input, size, &made->info_));
  }
  // ReadPictureBytes stopped at the picture's end, so this holds; a picture
  // the library calls incomplete is never decoded in part.
  if (SUCCEEDED(hr) && !made->info_.complete) hr = WINCODEC_ERR_BADIMAGE;
  if (SUCCEEDED(hr)) {
    maki_decode_options options = {};
    options.struct_size = sizeof options;
    options.format = MAKI_FORMAT_PACKED4;
    options.row_order = MAKI_ROWS_TOP_DOWN;
    options.stride = kStride;
    options.scratch = buffers->scratch;
    hr = FromStatus(
        maki_decode(buffers->input, size, made->pixels_, sizeof made->pixels_, &options));
  }

  if (buffers != nullptr) FreeObjectMemory(buffers);
  if (FAILED(hr)) {
    if (made != nullptr) made->Release();
    return hr;
  }
  *picture = made;
  return S_OK;
}

void DecodedPicture::AddRef() { InterlockedIncrement(&refs_); }

void DecodedPicture::Release() {
  if (InterlockedDecrement(&refs_) == 0) {
    this->~DecodedPicture();
    FreeObjectMemory(this);
  }
}

}  // namespace mki_wic
