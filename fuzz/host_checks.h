// What every fuzz target does around the module, as a careful host would:
// take what an entry hands over, check it against what the entry's result
// promises, free it with LocalFree, and check with the stand-in's counters
// that the call kept nothing and released nothing twice. A broken promise
// aborts, which libFuzzer and the replay both report as a failing input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/host_types.h"
#include "fuzz/fuzz_check.h"
#include "platform/stand_in/hooks.h"
#include "platform/win32.h"
#include "tests/common/picture_oracle.h"
#include "tests/common/stand_in_checks.h"
#include "tests/common/untouched_handle.h"

namespace fuzz_host {

constexpr size_t kHeaderBlockBytes = 40 + 16 * 4 + 4;  // header, 16 colours, a spare
constexpr size_t kPixelBlockBytes = 320 * 400;
constexpr size_t kTextBlockBytes = 2048;

inline HGLOBAL Untouched() { return untouched_handle::Value<HGLOBAL>(); }

// Brackets one input: the counters must read the same afterwards.
class NothingKept {
 public:
  NothingKept() {
    stand_in::ResetCounters();
    before_ = stand_in::ReadCounters();
  }
  ~NothingKept() {
    const std::string kept = stand_in_checks::Kept(before_, stand_in::ReadCounters());
    if (!kept.empty()) std::fprintf(stderr, "kept: %s\n", kept.c_str());
    FUZZ_CHECK(kept.empty());
  }
  long GlobalAllocationsSoFar() const { return stand_in::ReadCounters().global_allocations; }

 private:
  stand_in::Counters before_{};
};

// A copy of a live, unlocked block of exactly `bytes`.
inline std::vector<uint8_t> BlockBytes(HGLOBAL block, size_t bytes) {
  FUZZ_CHECK(block != nullptr);
  FUZZ_CHECK(stand_in::GlobalLockCount(block) == 0);
  FUZZ_CHECK(GlobalSize(block) == bytes);
  const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(block));
  FUZZ_CHECK(data != nullptr);
  std::vector<uint8_t> copy(data, data + bytes);
  GlobalUnlock(block);
  return copy;
}

inline void Release(HGLOBAL block) { FUZZ_CHECK(LocalFree(block) == nullptr); }

// What GetPicture handed over.
struct ReceivedDib {
  int result;
  std::vector<uint8_t> header;  // both empty unless the result is 0
  std::vector<uint8_t> pixels;
};

// Checks the two handles against the result, keeps the bytes of a decoded
// DIB and frees whatever came: 0 means two filled blocks, 3 and -1 two null
// handles, 6 handles not written at all.
inline ReceivedDib TakeDib(int result, HGLOBAL info, HGLOBAL pixels) {
  ReceivedDib got{result, {}, {}};
  switch (result) {
    case picture_oracle::kSuccess:
      got.header = BlockBytes(info, kHeaderBlockBytes);
      got.pixels = BlockBytes(pixels, kPixelBlockBytes);
      Release(info);
      Release(pixels);
      break;
    case picture_oracle::kBrokenData:
    case picture_oracle::kNotImplemented:
      FUZZ_CHECK(info == nullptr);
      FUZZ_CHECK(pixels == nullptr);
      break;
    case picture_oracle::kFileError:
      FUZZ_CHECK(info == Untouched());
      FUZZ_CHECK(pixels == Untouched());
      break;
    default:
      FUZZ_CHECK(!"GetPicture gave a result it has no reason for");
  }
  return got;
}

// A decoded DIB is a 640 x 400, 4-bit, bottom-up BI_RGB DIB whose colour
// table holds the picture's green-red-blue triples.
inline void CheckDecodedHeader(const std::vector<uint8_t>& header, const uint8_t* picture) {
  BITMAPINFOHEADER info;
  std::memcpy(&info, header.data(), sizeof info);
  FUZZ_CHECK(info.biSize == 40);
  FUZZ_CHECK(info.biWidth == 640);
  FUZZ_CHECK(info.biHeight == 400);
  FUZZ_CHECK(info.biPlanes == 1);
  FUZZ_CHECK(info.biBitCount == 4);
  FUZZ_CHECK(info.biCompression == BI_RGB);
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = &header[40 + 4 * i];     // blue, green, red, 0
    const uint8_t* triple = &picture[48 + 3 * i];   // green, red, blue
    FUZZ_CHECK(entry[0] == triple[2] && entry[1] == triple[0] && entry[2] == triple[1]);
    FUZZ_CHECK(entry[3] == 0);
  }
}

// The progress reports of one GetPicture: a whole decode reports 0 to 12,
// 12 to 61, then 62, always over 62.
struct ProgressLog {
  int calls = 0;
  int last = -1;
  bool out_of_order = false;
};

inline int WINAPI LogProgress(int numerator, int denominator, LONG_PTR data) {
  ProgressLog* log = reinterpret_cast<ProgressLog*>(data);
  if (denominator != 62 || numerator < log->last || numerator > 62) log->out_of_order = true;
  log->last = numerator;
  ++log->calls;
  return 0;
}

inline void CheckProgress(const ProgressLog& log, int result) {
  FUZZ_CHECK(!log.out_of_order);
  if (result == picture_oracle::kSuccess) {
    FUZZ_CHECK(log.calls == 64);
    FUZZ_CHECK(log.last == 62);
  } else {
    FUZZ_CHECK(log.calls == 0);
  }
}

// A progress function that asks to stop at the first report with the
// numerator `stop_at`.
struct StopAt {
  int stop_at;
};

inline int WINAPI StopAtNumerator(int numerator, int, LONG_PTR data) {
  return numerator == reinterpret_cast<const StopAt*>(data)->stop_at;
}

// The pixel block of a decode stopped at the first report with `stop_at`,
// given the whole decode's: a stop at 0 to 12 comes during the flag
// expansion and leaves every pixel 0; a stop at 13 to 61 comes before
// picture row 8 * (stop_at - 12) and leaves the rows above it final; the
// final report (62) cannot stop anything.
inline std::vector<uint8_t> StoppedPixels(const std::vector<uint8_t>& whole, int stop_at) {
  if (stop_at >= 62) return whole;
  std::vector<uint8_t> stopped(whole.size(), 0);
  const size_t rows_final = stop_at <= 12 ? 0 : static_cast<size_t>(8 * (stop_at - 12));
  const size_t row_bytes = 320;
  for (size_t row = 0; row < rows_final; ++row) {
    const size_t at = (399 - row) * row_bytes;  // bottom-up
    std::memcpy(&stopped[at], &whole[at], row_bytes);
  }
  return stopped;
}

// Checks a record GetPictureInfo filled with result 0 against the picture's
// header bytes, frees its text block and returns the text block's bytes.
inline std::vector<uint8_t> TakeInfo(const PictureInfo& info, const uint8_t* picture) {
  FUZZ_CHECK(info.left == 0 && info.top == 0);
  FUZZ_CHECK(info.width == 640);
  FUZZ_CHECK(info.height == picture_oracle::InfoHeight(picture));
  FUZZ_CHECK(info.x_density == (info.height == 200 ? 2 : 1));
  FUZZ_CHECK(info.y_density == 1);
  FUZZ_CHECK(info.colorDepth == 4);
  const std::vector<uint8_t> text = BlockBytes(info.hInfo, kTextBlockBytes);
  FUZZ_CHECK(std::memcmp(text.data(), picture + 8, 23) == 0);
  for (size_t i = 23; i < text.size(); ++i) FUZZ_CHECK(text[i] == 0);
  Release(info.hInfo);
  return text;
}

// A record filled with a pattern, to see what an entry wrote.
inline PictureInfo PatternedInfo() {
  PictureInfo info;
  std::memset(&info, 0xA5, sizeof info);
  return info;
}

inline bool IsPatterned(const PictureInfo& info) {
  const PictureInfo pattern = PatternedInfo();
  return std::memcmp(&info, &pattern, sizeof info) == 0;
}

}  // namespace fuzz_host
