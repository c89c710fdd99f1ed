// What `mki encode` reads: any bytes as a picture in one of the formats it
// takes (PNG through libpng, JPEG, GIF, BMP, WebP and TIFF through
// GdkPixbuf), handed over in pieces whose sizes the input picks
// (chunk_plan.h), then made 640 x 400 both ways. Option 1 takes any size,
// as --fit and --fill do; otherwise only 640 x 400. What it must do: a
// picture of at most the pixels mki reads, of the size asked for, every
// pixel there and every palette index inside its palette; anything else an
// error that says why; the same result from the same bytes again.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "converter/picture_fitting.h"
#include "converter/picture_reader.h"
#include "fuzz/front_ends/chunk_plan.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr unsigned kAnySize = 1;

mki_tool::LoadedPng Read(const uint8_t* data, size_t size, bool any_size) {
  fuzz_front_end::ChunkPlan plan(data, size);
  size_t at = 0;
  const mki_tool::ByteReader reader = [&](uint8_t* out, size_t wanted, std::string*) -> ptrdiff_t {
    const size_t piece = plan.NextPiece(plan.size - at);
    const size_t given = piece < wanted ? piece : wanted;
    std::memcpy(out, plan.data + at, given);
    at += given;
    return static_cast<ptrdiff_t>(given);
  };
  const mki_tool::PngSizeCheck check = [any_size](uint32_t width, uint32_t height) {
    return any_size || (width == 640 && height == 400) ? std::string() : std::string("size");
  };
  return mki_tool::ReadPicture(reader, check);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz_front_end::ChunkPlan plan(data, size);
  const bool any_size = (plan.options & kAnySize) != 0;
  const mki_tool::LoadedPng picture = Read(data, size, any_size);
  if (!picture.ok()) {
    FUZZ_CHECK(!picture.error.empty());
    FUZZ_CHECK(picture.pixels.empty() || picture.error == "size");
    return 0;
  }
  const uint64_t pixels = uint64_t{picture.width} * picture.height;
  FUZZ_CHECK(pixels != 0 && pixels <= mki_tool::kMaxReadPixels);
  FUZZ_CHECK(any_size || (picture.width == 640 && picture.height == 400));
  if (picture.indexed) {
    FUZZ_CHECK(picture.indexes.size() == pixels && picture.pixels.empty());
    for (uint8_t index : picture.indexes) FUZZ_CHECK(index < picture.palette.size());
  } else {
    FUZZ_CHECK(picture.pixels.size() == pixels && picture.indexes.empty());
  }
  // The same bytes, in one piece this time, give the same picture.
  std::vector<uint8_t> whole(plan.data, plan.data + plan.size);
  whole.push_back(static_cast<uint8_t>(plan.options << 3));
  const mki_tool::LoadedPng again = Read(whole.data(), whole.size(), any_size);
  FUZZ_CHECK(again.ok() && again.width == picture.width && again.height == picture.height);
  FUZZ_CHECK(again.indexes == picture.indexes && again.pixels == picture.pixels);
  if (!picture.indexed) {
    for (const mki_tool::FitMode mode : {mki_tool::FitMode::kFit, mki_tool::FitMode::kFill}) {
      std::vector<mki_tool::Colour> fitted;
      std::string why;
      FUZZ_CHECK(mki_tool::FitPicture(picture.pixels, picture.width, picture.height, mode, 640,
                                      400, &fitted, &why));
      FUZZ_CHECK(fitted.size() == 640 * 400);
    }
  }
  return 0;
}
