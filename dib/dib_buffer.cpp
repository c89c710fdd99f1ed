#include "dib/dib_buffer.h"

namespace {

constexpr UINT kMovableZeroed = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr int32_t kInfoHeaderBytes = 40;
// One spare colour-table entry follows the table, as hosts expect.
constexpr int32_t kHeaderExtraBytes = kInfoHeaderBytes + 4;
constexpr LONG kPelsPerMeter = 2834;  // 72 per inch

int32_t Ceil4(int32_t bytes) { return (bytes + 3) & ~3; }

void SetEntry(RGBQUAD* entry, BYTE blue, BYTE green, BYTE red) {
  entry->rgbBlue = blue;
  entry->rgbGreen = green;
  entry->rgbRed = red;
  entry->rgbReserved = 0;
}

}  // namespace

int32_t DibBuffer::RowBytes(int32_t width, int32_t depth) {
  switch (depth) {
    case 1: return Ceil4((width + 7) / 8);
    case 4: return Ceil4((width + 1) / 2);
    case 8: return Ceil4(width);
    case 16: return Ceil4(2 * width);
    case 24: return Ceil4(3 * width);
    case 32: return 4 * width;
    default: return 0;
  }
}

int32_t DibBuffer::ColorTableBytes(int32_t depth) {
  switch (depth) {
    case 1: return 8;
    case 4: return 64;
    case 8: return 1024;
    case 16:
    case 32: return 12;  // three bit-field masks
    default: return 0;
  }
}

int32_t DibBuffer::Create(int32_t width, int32_t height, int32_t depth, int32_t kind) {
  header_handle = GlobalAlloc(kMovableZeroed, ColorTableBytes(depth) + kHeaderExtraBytes);
  stride = RowBytes(width, depth);
  // Asked for even when the header failed: the host receives whatever was had.
  pixel_handle = GlobalAlloc(kMovableZeroed, static_cast<SIZE_T>(height) * stride);
  if (header_handle == nullptr || pixel_handle == nullptr) return 0;
  Lock();
  // The header block is never empty, so a null lock means it cannot be
  // written; the pixel block of an empty picture locks to null by right.
  if (header == nullptr) {
    Unlock();
    return 0;
  }
  FillHeader(width, height, depth, kind);
  return -1;
}

void DibBuffer::FillHeader(int32_t width, int32_t height, int32_t depth, int32_t kind) {
  BITMAPINFOHEADER& info = header->bmiHeader;
  info.biSize = kInfoHeaderBytes;
  info.biWidth = width;
  info.biHeight = height;  // positive: rows stored bottom-up
  info.biPlanes = 1;
  info.biBitCount = static_cast<WORD>(depth);
  info.biCompression = BI_RGB;
  info.biSizeImage = 0;
  info.biXPelsPerMeter = kPelsPerMeter;
  info.biYPelsPerMeter = kPelsPerMeter;
  info.biClrUsed = 0;
  info.biClrImportant = 0;

  RGBQUAD* table = header->bmiColors;
  // A default palette is written only where the colour table has room for
  // all of it: the grey ramp at depths 1, 4 and 8, the eight colours at 4 and 8.
  if (kind == kGreyRamp && (depth == 1 || depth == 4 || depth == 8)) {
    const int32_t colors = 1 << depth;
    for (int32_t i = 0; i < colors; ++i) {
      const BYTE grey = static_cast<BYTE>(i * 255 / (colors - 1));
      SetEntry(&table[i], grey, grey, grey);
    }
  } else if (kind == kEightColors && (depth == 4 || depth == 8)) {
    for (int32_t i = 0; i < 8; ++i) {
      SetEntry(&table[i], (i & 1) ? 255 : 0, (i & 4) ? 255 : 0, (i & 2) ? 255 : 0);
    }
  }
}

void DibBuffer::Lock() {
  header = static_cast<BITMAPINFO*>(GlobalLock(header_handle));
  pixels = static_cast<uint8_t*>(GlobalLock(pixel_handle));
}

void DibBuffer::Unlock() {
  GlobalUnlock(header_handle);
  GlobalUnlock(pixel_handle);
  header = nullptr;
  pixels = nullptr;
}
