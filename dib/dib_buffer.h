// A DIB built directly in the two movable global-memory blocks the host
// receives: a header block (BITMAPINFOHEADER, colour table, one spare entry)
// and a pixel block of bottom-up rows. The buffer never frees a block; its
// owner unlocks it and hands both handles on.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct SourcePicture;

// Default palettes that Create can write.
enum DefaultPalette : int32_t {
  kNoPalette = 0,
  kGreyRamp = 1,
  kEightColors = 2,
};

struct DibBuffer {
  HGLOBAL header_handle;
  HGLOBAL pixel_handle;
  BITMAPINFO* header;
  uint8_t* pixels;
  int32_t stride;

  // Allocates, locks and fills both blocks. -1 on success, 0 when a block
  // could not be had (the one obtained stays in its field, unlocked).
  int32_t Create(int32_t width, int32_t height, int32_t depth, int32_t kind);
  static int32_t RowBytes(int32_t width, int32_t depth);
  static int32_t ColorTableBytes(int32_t depth);
  void FillHeader(int32_t width, int32_t height, int32_t depth, int32_t kind);
  void Lock();
  void Unlock();

  // Colour-table loaders: 4-byte entries already in blue, green, red order,
  // or 3-byte triples whose channel order `order` names (e.g. "GRB").
  void LoadPalette(const uint8_t* entries, int32_t count, int32_t scale);
  void LoadOrderedPalette(const uint8_t* triples, const char* order, int32_t count,
                          int32_t scale);

  // Converters: 1-bit planes of 80-byte rows to 4 bits, and a pixel source
  // to 24 bits. -1 when built, 0 when the buffer could not be created.
  int32_t FromPlanes(const uint8_t* palette_entries, int32_t width, int32_t height,
                     const uint8_t* plane0, const uint8_t* plane1,
                     const uint8_t* plane2, const uint8_t* plane3);
  int32_t FromPixelSource(const SourcePicture& picture);
};
