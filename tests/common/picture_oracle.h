// What the picture entries must answer for any bytes, worked out here from
// the MAKI v1 layout alone, apart from the module's own length code, so that
// the fuzz targets, the sweeps and the Wine soak judge the module instead of
// repeating it.
//
// Header-only and free of Windows types: the native tests and the programs
// that run under Wine use it as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace picture_oracle {

constexpr size_t kInfoBytes = 40;         // what the information reads
constexpr size_t kFlagAStart = 96;
constexpr size_t kFlagBStart = 1096;      // flag_a is 1000 bytes
constexpr size_t kLargestPicture = 145096;

// Results of the entries, as the host names them.
constexpr int kNotImplemented = -1;
constexpr int kSuccess = 0;
constexpr int kBrokenData = 3;
constexpr int kFileError = 6;

inline bool StartsWithSignature(const uint8_t* bytes, size_t size) {
  return size >= 6 && std::memcmp(bytes, "MAKI01", 6) == 0;
}

inline int BitsSet(uint8_t byte) {
  int bits = 0;
  for (; byte != 0; byte &= static_cast<uint8_t>(byte - 1)) ++bits;
  return bits;
}

// The bytes the picture at the start of `bytes` occupies: the fixed 1096,
// two flag_b bytes for each set flag_a bit, one pixel_stream byte for each
// set bit of those flag_b bytes. 0 when `size` ends before any of them does.
inline size_t PictureBytes(const uint8_t* bytes, size_t size) {
  if (size < kFlagBStart) return 0;
  size_t flag_b_bytes = 0;
  for (size_t i = kFlagAStart; i < kFlagBStart; ++i) flag_b_bytes += 2 * BitsSet(bytes[i]);
  const size_t stream_start = kFlagBStart + flag_b_bytes;
  if (size < stream_start) return 0;
  size_t stream_bytes = 0;
  for (size_t i = kFlagBStart; i < stream_start; ++i) stream_bytes += BitsSet(bytes[i]);
  return size < stream_start + stream_bytes ? 0 : stream_start + stream_bytes;
}

// GetPicture with these bytes as the picture: 0 only for a whole picture.
inline int PictureResult(const uint8_t* bytes, size_t size) {
  return StartsWithSignature(bytes, size) && PictureBytes(bytes, size) != 0 ? kSuccess
                                                                            : kBrokenData;
}

// GetPictureInfo with these bytes as the picture: the 40 header bytes suffice.
inline int InfoResult(const uint8_t* bytes, size_t size) {
  return size >= kInfoBytes && StartsWithSignature(bytes, size) ? kSuccess : kBrokenData;
}

// Where flag_b ends and pixel_stream begins in a picture of at least 1096
// bytes.
inline size_t PixelStreamStart(const uint8_t* bytes) {
  size_t flag_b_bytes = 0;
  for (size_t i = kFlagAStart; i < kFlagBStart; ++i) flag_b_bytes += 2 * BitsSet(bytes[i]);
  return kFlagBStart + flag_b_bytes;
}

// The prefix lengths of a whole picture of `size` bytes at which an answer
// can change: either side of the signature, the 40 header bytes, the start
// and end of flag_a, the start of pixel_stream and the end of the picture.
inline std::vector<size_t> CutPoints(const uint8_t* bytes, size_t size) {
  std::vector<size_t> cuts;
  const size_t stream = size >= kFlagBStart ? PixelStreamStart(bytes) : size;
  for (size_t edge : {size_t{0}, size_t{6}, kInfoBytes, kFlagAStart, kFlagBStart, stream, size}) {
    for (size_t cut : {edge - 1, edge, edge + 1}) {
      if (cut <= size && (cuts.empty() || cuts.back() < cut)) cuts.push_back(cut);
    }
  }
  return cuts;
}

// The height the information reports: bit 0 of byte 39 marks pixels twice
// as wide, shown as 640 by 200.
inline int InfoHeight(const uint8_t* bytes) { return (bytes[39] & 1) ? 200 : 400; }

}  // namespace picture_oracle
