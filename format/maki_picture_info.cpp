#include <cstring>

#include "format/maki.h"
#include "maki/layout.h"
#include "maki/signature.h"

// Every MAKI v1 picture is 640 by 400 in 16 colours; bit 0 of byte 39 marks
// one drawn for a screen of double-width pixels, shown as 640 by 200.
ResultCode Maki::GetPictureInfo(ByteSpan data, PictureInfo* info) {
  info->x_density = 1;
  info->y_density = 1;
  info->colorDepth = 4;
  info->hInfo = nullptr;
  if (data.size < maki::kInfoBytes || !maki::HasSignature(data)) return kNotMakiPicture;

  // The text block is a courtesy: when it cannot be had, the record is
  // still filled and hInfo stays null.
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kPictureTextBlockBytes);
  info->hInfo = text;
  if (void* block = GlobalLock(text)) {
    std::memcpy(block, data.data + maki::kHeaderTextOffset, maki::kHeaderTextBytes);
    GlobalUnlock(text);
  } else {
    GlobalFree(text);
    info->hInfo = nullptr;
  }

  if (data.data[maki::kDensityOffset] & 1) info->x_density = 2;
  info->left = 0;
  info->top = 0;
  info->width = maki::kWidth;
  info->height = maki::kHeight / info->x_density;
  return kSuccess;
}
