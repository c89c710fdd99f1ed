// Where the regions of a MAKI v1 picture stand, in bytes from its start,
// and the fixed geometry of every such picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace maki {

constexpr char kSignature[6] = {'M', 'A', 'K', 'I', '0', '1'};
constexpr size_t kSignatureBytes = 6;
constexpr size_t kVariantOffset = 6;
constexpr size_t kHeaderTextOffset = 8;
constexpr size_t kHeaderTextBytes = 23;  // bytes 8 to 30 reach the host
constexpr size_t kDensityOffset = 39;    // bit 0: pixels are twice as wide
constexpr size_t kInfoBytes = 40;        // what the information reads
constexpr size_t kPaletteOffset = 48;
constexpr size_t kPaletteColors = 16;
constexpr size_t kFlagAOffset = 96;
constexpr size_t kFlagABytes = 1000;
constexpr size_t kFlagBOffset = kFlagAOffset + kFlagABytes;  // 1096

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 400;
constexpr uint32_t kRowBytes = kWidth / 2;  // 320 pixel pairs
constexpr uint32_t kBlockRows = 100;
constexpr uint32_t kBlockColumns = 80;
constexpr uint32_t kFlagPlaneRowBytes = kRowBytes / 8;  // 40
constexpr size_t kFlagPlaneBytes = kFlagPlaneRowBytes * kHeight;  // 16,000

// The largest picture: every flag_a bit and every pattern bit set.
constexpr size_t kMaxPictureBytes = kFlagBOffset + 2 * 8000 + 128000;  // 145,096

}  // namespace maki
