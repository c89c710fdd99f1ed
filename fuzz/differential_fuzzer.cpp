// The fast decoder against the straightforward reading of the layout
// (tests/common/reference_decoder.cpp), byte for byte, in every kernel set
// the processor runs: the result, both DIB blocks and every progress report
// must agree.
//
// Raw fuzz bytes are almost never a whole picture, so besides the input as
// it is, each run completes it into one: header and flag_a from the first
// 1096 bytes (the signature put in), then as many flag_b and pixel_stream
// bytes as the flags ask for, taken on from the input and zero once it runs
// out. That picture is decoded exactly as long as it is, with the input's
// leftover bytes after it, and cut short. Byte 7, which no decoder reads,
// picks the progress report that asks to stop (bit 6 set: report bits 0-5)
// and how far the cut goes.
//
// Every picture lies in a heap block of exactly its size, so a read past it
// is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/maki_format.h"
#include "maki/decode_kernels.h"
#include "tests/common/decode_record.h"
#include "tests/common/reference_decoder.h"

namespace {

constexpr size_t kFlagA = 96;
constexpr size_t kFlagB = 1096;

size_t SetBits(const uint8_t* bytes, size_t count) {
  size_t bits = 0;
  for (size_t i = 0; i < count; ++i) {
    for (unsigned value = bytes[i]; value != 0; value &= value - 1) ++bits;
  }
  return bits;
}

// The input completed into a whole picture; `used` is how many input bytes
// went into it.
std::vector<uint8_t> WholePicture(const uint8_t* data, size_t size, size_t* used) {
  std::vector<uint8_t> picture(data, data + (size < kFlagB ? size : kFlagB));
  picture.resize(kFlagB, 0);
  std::memcpy(picture.data(), "MAKI01", 6);
  size_t at = size < kFlagB ? size : kFlagB;
  auto take = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) picture.push_back(at < size ? data[at++] : 0);
  };
  const size_t patterns = SetBits(picture.data() + kFlagA, kFlagB - kFlagA);
  take(2 * patterns);
  take(SetBits(picture.data() + kFlagB, 2 * patterns));
  *used = at;
  return picture;
}

// Compares in every kernel set up to `highest`.
void Compare(const std::vector<uint8_t>& bytes, size_t size, int stop_at, maki::KernelSet highest,
             const char* what) {
  const std::unique_ptr<uint8_t[]> block(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(block.get(), bytes.data(), size);
  ReferenceMaki reference;
  const decode_record::Record want = decode_record::Decode(reference, block.get(), size, stop_at);
  for (maki::KernelSet set : maki::kAllKernelSets) {
    if (set > highest || !maki::ChooseKernelSet(set)) continue;
    Maki fast;
    const decode_record::Record have = decode_record::Decode(fast, block.get(), size, stop_at);
    const std::string difference = decode_record::FirstDifference(have, want);
    if (!difference.empty()) {
      std::fprintf(stderr, "differential: %s, %zu bytes, stop at %d, %s kernels: %s\n", what,
                   size, stop_at, maki::KernelSetName(set), difference.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The set in force is the highest compared: the best one, or the one
  // MKI_KERNEL_SET caps the replay at.
  const maki::KernelSet active = maki::ActiveKernelSet();
  const unsigned control = size > 7 ? data[7] : 0;
  const int stop_at = (control & 0x40) ? static_cast<int>(control & 0x3F) : -1;

  Compare(std::vector<uint8_t>(data, data + size), size, stop_at, active, "the input");

  size_t used = 0;
  std::vector<uint8_t> picture = WholePicture(data, size, &used);
  const size_t exact = picture.size();
  Compare(picture, exact, stop_at, active, "the whole picture");
  Compare(picture, exact - 1 - (control % 64) % exact, -1, active, "the picture cut short");
  picture.insert(picture.end(), data + used, data + size);
  Compare(picture, picture.size(), stop_at, active, "the picture and the rest of the input");

  maki::ChooseKernelSet(active);
  return 0;
}
