// CopyPixels for a 4-bit picture: any rectangle inside it, any stride at
// least a row, the buffer's size checked before a byte is written.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstddef>
#include <cstdint>

namespace mki_wic {

// `pixels` holds `height` rows of `width` 4-bit pixels, `pixels_stride`
// bytes apart, the left pixel of each byte in its high nibble. Writes the
// rectangle (the whole picture when `rect` is null) to `buffer` in the same
// form, each row starting at a byte with the rectangle's left pixel; when
// the rectangle is an odd number of pixels wide the last byte's low nibble
// is 0. Bytes between rows are not touched.
//
// E_INVALIDARG: no buffer, a rectangle not inside the picture, or a stride
// under a row; WINCODEC_ERR_INSUFFICIENTBUFFER: `buffer_size` cannot hold
// the rows at that stride. An empty rectangle copies nothing.
HRESULT CopyPacked4Pixels(const uint8_t* pixels, int width, int height, size_t pixels_stride,
                          const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer);

}  // namespace mki_wic
