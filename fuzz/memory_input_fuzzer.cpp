// GetPictureInfo, GetPicture and GetPreview on a memory block (input kind 1)
// of any size and content; a whole picture is decoded once more and stopped
// by the progress function at a report the input picks. libFuzzer hands the input over in a heap block of
// exactly its size, so a read past the block is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>

#include "fuzz/host_checks.h"
#include "plugin/exports.h"

namespace {

constexpr unsigned kMemoryInput = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_host;
  NothingKept nothing_kept;
  const LPCSTR block = reinterpret_cast<LPCSTR>(data);
  const LONG_PTR block_size = static_cast<LONG_PTR>(size);

  PictureInfo info = PatternedInfo();
  const int info_result = GetPictureInfo(block, block_size, kMemoryInput, &info);
  FUZZ_CHECK(info_result == picture_oracle::InfoResult(data, size));
  if (info_result == picture_oracle::kSuccess) {
    TakeInfo(info, data);
  } else {
    FUZZ_CHECK(info.hInfo == nullptr);
  }

  stand_in::ResetCounters();
  ProgressLog progress;
  HGLOBAL header = Untouched(), pixels = Untouched();
  const int result = GetPicture(block, block_size, kMemoryInput, &header, &pixels, LogProgress,
                                reinterpret_cast<LONG_PTR>(&progress));
  FUZZ_CHECK(result == picture_oracle::PictureResult(data, size));
  // Data that is no whole picture is refused before anything is created.
  if (result != picture_oracle::kSuccess) FUZZ_CHECK(nothing_kept.GlobalAllocationsSoFar() == 0);
  CheckProgress(progress, result);
  const ReceivedDib dib = TakeDib(result, header, pixels);
  if (result == picture_oracle::kSuccess) {
    CheckDecodedHeader(dib.header, data);
    // The same picture stopped by the host at a report the input picks:
    // both blocks are handed over, the rows before the stop are final.
    StopAt stop{data[size / 2] % 64};
    header = pixels = Untouched();
    const int stopped = GetPicture(block, block_size, kMemoryInput, &header, &pixels,
                                   StopAtNumerator, reinterpret_cast<LONG_PTR>(&stop));
    FUZZ_CHECK(stopped == (stop.stop_at < 62 ? 1 : 0));
    FUZZ_CHECK(BlockBytes(header, kHeaderBlockBytes) == dib.header);
    FUZZ_CHECK(BlockBytes(pixels, kPixelBlockBytes) == StoppedPixels(dib.pixels, stop.stop_at));
    Release(header);
    Release(pixels);
  }

  header = Untouched();
  pixels = Untouched();
  const int preview = GetPreview(block, block_size, kMemoryInput, &header, &pixels, nullptr, 0);
  FUZZ_CHECK(preview == picture_oracle::kNotImplemented);
  TakeDib(preview, header, pixels);
  return 0;
}
