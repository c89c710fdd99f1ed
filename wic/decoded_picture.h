// One MAKI v1 picture read from a stream and decoded: what a decoder and
// its frames share. Immutable once made, so any thread may read it; shared
// by reference count because a frame may outlive its decoder.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <cstdint>

#include "maki/maki.h"

namespace mki_wic {

class DecodedPicture {
 public:
  static constexpr size_t kStride = MAKI_WIDTH / 2;  // packed 4-bit rows

  // Reads the picture at the start of `stream` and decodes it. On success
  // `*picture` holds one reference. WINCODEC_ERR_UNKNOWNIMAGEFORMAT when
  // the stream does not begin with a MAKI v1 signature, WINCODEC_ERR_BADIMAGE
  // when it ends before the picture does, or the stream's own error.
  static HRESULT Read(IStream* stream, DecodedPicture** picture);

  void AddRef();
  void Release();

  const maki_info& info() const { return info_; }
  // 400 rows of kStride bytes, the top row first.
  const uint8_t* pixels() const { return pixels_; }

 private:
  DecodedPicture() = default;

  LONG refs_ = 1;
  maki_info info_ = {};
  uint8_t pixels_[kStride * MAKI_HEIGHT] = {};
};

}  // namespace mki_wic
