// Records and callbacks of the host's plug-in interface.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The host's progress function: nonzero asks the work to stop.
typedef int(WINAPI* ProgressCallback)(int numerator, int denominator, LONG_PTR data);

// The host's picture-information record. Packed to one byte as the host
// declares it; 64-bit hosts have two padding bytes before the handle.
#pragma pack(push, 1)
struct PictureInfo {
  LONG left;
  LONG top;
  LONG width;
  LONG height;
  WORD x_density;
  WORD y_density;
  int16_t colorDepth;
#if UINTPTR_MAX > 0xFFFFFFFFu
  BYTE padding[2];
#endif
  HLOCAL hInfo;
};
#pragma pack(pop)

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(PictureInfo) == 32, "64-bit PictureInfo is 32 bytes");
static_assert(offsetof(PictureInfo, hInfo) == 24, "64-bit hInfo stands at 24");
#else
static_assert(sizeof(PictureInfo) == 26, "32-bit PictureInfo is 26 bytes");
static_assert(offsetof(PictureInfo, hInfo) == 22, "32-bit hInfo stands at 22");
#endif

// Size of the text block that GetPictureInfo hands over in hInfo.
constexpr uint32_t kPictureTextBlockBytes = 2048;
