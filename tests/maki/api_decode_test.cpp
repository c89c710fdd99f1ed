// maki_decode against the straightforward decoder: every output format, both
// row orders, tight and padded strides, in every kernel set the processor
// runs; the same 64 progress reports and the same stops; and arguments or
// data it refuses, which leave every byte of the caller's buffer as it was.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "maki/decode_kernels.h"
#include "maki/maki.h"
#include "tests/common/decoded_rows.h"
#include "tests/common/kernel_sets.h"
#include "tests/maki/api_pictures.h"
#include "tests/maki/raw_calls.h"

namespace {

using decoded_rows::CheckOutput;
using decoded_rows::GuardedOutput;
using decoded_rows::Layout;
using decoded_rows::OutSize;

using MakiDecode = kernel_sets::KeepsKernelSet;

TEST_F(MakiDecode, EveryFormatRowOrderAndStrideGivesTheReferenceRows) {
  const std::vector<api_pictures::Picture> pictures = api_pictures::Pictures();
  std::vector<uint8_t> scratch(MAKI_SCRATCH_BYTES);
  for (const api_pictures::Picture& picture : pictures) {
    SCOPED_TRACE(picture.name);
    ReferenceMaki reference_maki;
    const decode_record::Record reference =
        decode_record::Decode(reference_maki, picture.file.data(), picture.file.size());
    ASSERT_EQ(reference.result, kSuccess);
    for (maki_format format : api_pictures::kFormats) {
      const std::vector<uint8_t> expected =
          decoded_rows::ExpectedPicture(reference, picture.file, format);
      for (maki::KernelSet set : kernel_sets::Runnable()) {
        maki::ChooseKernelSet(set);
        for (maki_row_order order : {MAKI_ROWS_TOP_DOWN, MAKI_ROWS_BOTTOM_UP}) {
          // No stride (the tight one), the tight one given, a padded one.
          const size_t tight = maki_row_bytes(format);
          for (size_t stride : {size_t{0}, tight, tight + 5}) {
            const Layout layout = {format, order, stride};
            SCOPED_TRACE(testing::Message() << maki::KernelSetName(set) << " kernels, format "
                                            << format << ", order " << order << ", stride "
                                            << layout.stride);
            GuardedOutput output(OutSize(layout));
            maki_decode_options options = {};
            options.struct_size = sizeof options;
            options.format = format;
            options.row_order = order;
            options.stride = layout.stride;
            // Padded rows take the caller's scratch, tight ones the library's.
            options.scratch = stride <= tight ? nullptr : scratch.data();
            ASSERT_EQ(maki_decode(picture.file.data(), picture.file.size(), output.out(),
                                  output.size(), &options),
                      MAKI_OK);
            ASSERT_EQ(CheckOutput(output, layout, expected, 400), "");
          }
        }
      }
    }
  }
}

// The reports, the status and the rows finished before a stop, as the
// straightforward decoder gives them, on each of the decoder's ways: packed
// rows and indexes in place, colours through the window, and colours
// rebuilt from stored rows.
TEST_F(MakiDecode, ReportsAndStopsAreTheReferences) {
  const std::vector<api_pictures::Picture> all = api_pictures::Pictures();
  const Layout layouts[] = {{MAKI_FORMAT_PACKED4, MAKI_ROWS_BOTTOM_UP, 0},
                            {MAKI_FORMAT_INDEX8, MAKI_ROWS_TOP_DOWN, 700},
                            {MAKI_FORMAT_RGBA8, MAKI_ROWS_TOP_DOWN, 0},
                            {MAKI_FORMAT_RGB8, MAKI_ROWS_BOTTOM_UP, 1930}};
  for (const api_pictures::Picture& picture : all) {
    if (picture.name != "gradient_a.mki" && picture.name != "random variant B" &&
        picture.name != "random variant E") {
      continue;
    }
    SCOPED_TRACE(picture.name);
    for (int stop_at : {-1, 0, 11, 12, 13, 40, 61, 62}) {
      SCOPED_TRACE(testing::Message() << "stop at " << stop_at);
      ReferenceMaki reference_maki;
      const decode_record::Record reference = decode_record::Decode(
          reference_maki, picture.file.data(), picture.file.size(), stop_at);
      // Rows final at a stop: eight for each report of the pixel pass before it.
      const int final_rows = reference.result == kSuccess ? 400
                             : stop_at <= 12             ? 0
                                                         : 8 * (stop_at - 12);
      for (const Layout& layout : layouts) {
        SCOPED_TRACE(testing::Message() << "format " << layout.format);
        GuardedOutput output(OutSize(layout));
        decode_record::Progress progress = {stop_at, false, {}};
        const maki_decode_options options = decoded_rows::OptionsFor(layout, &progress);
        const maki_status status = maki_decode(picture.file.data(), picture.file.size(),
                                               output.out(), output.size(), &options);
        EXPECT_EQ(status, reference.result == kStopped ? MAKI_STOPPED : MAKI_OK);
        EXPECT_EQ(progress.reports, reference.reports);
        EXPECT_EQ(CheckOutput(output, layout,
                              decoded_rows::ExpectedPicture(reference, picture.file, layout.format),
                              final_rows),
                  "");
      }
    }
  }
}

TEST_F(MakiDecode, NoOptionsMeanPackedTopDownTight) {
  const std::vector<uint8_t> file = test_files::ReadFile(std::string(MKI_FIXTURES_DIR) + "/pattern_b.mki");
  ReferenceMaki reference_maki;
  const decode_record::Record reference =
      decode_record::Decode(reference_maki, file.data(), file.size(), -1, false);
  GuardedOutput output(128000);
  ASSERT_EQ(maki_decode(file.data(), file.size(), output.out(), output.size(), nullptr), MAKI_OK);
  EXPECT_EQ(CheckOutput(output, {MAKI_FORMAT_PACKED4, MAKI_ROWS_TOP_DOWN, 0},
                        decoded_rows::ExpectedPicture(reference, file, MAKI_FORMAT_PACKED4), 400),
            "");
}

// Refusals write nothing: not a row, not a guard byte.
TEST_F(MakiDecode, RefusedCallsLeaveTheBufferAsItWas) {
  const std::vector<uint8_t> file =
      test_files::ReadFile(std::string(MKI_FIXTURES_DIR) + "/gradient_a.mki");
  std::vector<uint8_t> foreign = file;
  foreign[5] = '2';
  std::vector<uint8_t> lower = file;
  lower[0] = 'm';
  const uint8_t* const data = file.data();
  const size_t rgba_size = 400 * 2560;
  struct Case {
    const char* what;
    const uint8_t* data;
    size_t size;
    bool null_out;
    int format;
    int order;
    size_t stride;
    size_t out_size;
    maki_status want;
  } cases[] = {
      {"null data", nullptr, file.size(), false, MAKI_FORMAT_RGBA8, 0, 0, rgba_size, MAKI_BAD_ARGUMENT},
      {"null out", data, file.size(), true, MAKI_FORMAT_RGBA8, 0, 0, rgba_size, MAKI_BAD_ARGUMENT},
      {"unknown format", data, file.size(), false, 5, 0, 0, rgba_size, MAKI_BAD_ARGUMENT},
      {"negative format", data, file.size(), false, -1, 0, 0, rgba_size, MAKI_BAD_ARGUMENT},
      {"unknown row order", data, file.size(), false, MAKI_FORMAT_RGBA8, 2, 0, rgba_size, MAKI_BAD_ARGUMENT},
      {"stride a byte short", data, file.size(), false, MAKI_FORMAT_RGBA8, 0, 2559, rgba_size, MAKI_BAD_ARGUMENT},
      {"packed stride a byte short", data, file.size(), false, MAKI_FORMAT_PACKED4, 1, 319, rgba_size, MAKI_BAD_ARGUMENT},
      {"buffer a byte short", data, file.size(), false, MAKI_FORMAT_RGBA8, 0, 0, rgba_size - 1, MAKI_BUFFER_TOO_SMALL},
      {"padded buffer a byte short", data, file.size(), false, MAKI_FORMAT_RGB8, 1, 2000, 399 * 2000 + 1919, MAKI_BUFFER_TOO_SMALL},
      {"stride whose rows overflow", data, file.size(), false, MAKI_FORMAT_INDEX8, 0, SIZE_MAX / 200, rgba_size, MAKI_BUFFER_TOO_SMALL},
      {"no data", data, 0, false, MAKI_FORMAT_RGBA8, 0, 0, rgba_size, MAKI_NOT_MAKI},
      {"five bytes of signature", data, 5, false, MAKI_FORMAT_RGBA8, 0, 0, rgba_size, MAKI_NOT_MAKI},
      {"another version", foreign.data(), foreign.size(), false, MAKI_FORMAT_RGBA8, 0, 0, rgba_size, MAKI_NOT_MAKI},
      {"lower case", lower.data(), lower.size(), false, MAKI_FORMAT_RGBA8, 0, 0, rgba_size, MAKI_NOT_MAKI},
      {"the signature only", data, 6, false, MAKI_FORMAT_RGBA8, 0, 0, rgba_size, MAKI_TRUNCATED},
      {"the header only", data, 40, false, MAKI_FORMAT_RGBA8, 0, 0, rgba_size, MAKI_TRUNCATED},
      {"flag_a a byte short", data, 1095, false, MAKI_FORMAT_RGBA8, 0, 0, rgba_size, MAKI_TRUNCATED},
      {"flag_b cut", data, 1097, false, MAKI_FORMAT_PACKED4, 1, 0, rgba_size, MAKI_TRUNCATED},
      {"the last byte missing", data, file.size() - 1, false, MAKI_FORMAT_PACKED4, 1, 0, rgba_size, MAKI_TRUNCATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedOutput output(rgba_size);
    EXPECT_EQ(decode_with_raw_choices(c.data, c.size, c.null_out ? nullptr : output.out(),
                                      c.out_size, c.format, c.order, c.stride),
              c.want);
    EXPECT_TRUE(output.AllUntouched());
  }
}

// The picture, the output and the scratch laid out in one block of memory:
// any byte two of them share is refused before anything is written; ranges
// that only touch decode.
TEST_F(MakiDecode, OverlappingBuffersAreRefused) {
  const std::vector<uint8_t> file =
      test_files::ReadFile(std::string(MKI_FIXTURES_DIR) + "/gradient_a.mki");
  const size_t size = file.size();
  const size_t out_bytes = 128000;  // packed, tight
  const size_t scratch_bytes = MAKI_SCRATCH_BYTES;
  std::vector<uint8_t> expected(out_bytes);
  ASSERT_EQ(maki_decode(file.data(), size, expected.data(), out_bytes, nullptr), MAKI_OK);

  // The picture sits `kBefore` bytes into the block.
  const size_t kBefore = out_bytes + scratch_bytes;
  struct Case {
    const char* what;
    ptrdiff_t out;      // from the picture's first byte
    ptrdiff_t scratch;  // likewise; kNoScratch for the library's own
    maki_status want;
  };
  constexpr ptrdiff_t kNoScratch = PTRDIFF_MIN;
  const ptrdiff_t n = static_cast<ptrdiff_t>(size), o = static_cast<ptrdiff_t>(out_bytes),
                  k = static_cast<ptrdiff_t>(scratch_bytes);
  const Case cases[] = {
      {"out at the picture", 0, kNoScratch, MAKI_BAD_ARGUMENT},
      {"out 100 bytes before it", -100, kNoScratch, MAKI_BAD_ARGUMENT},
      {"out ending on its first byte", -o + 1, kNoScratch, MAKI_BAD_ARGUMENT},
      {"out starting on its last byte", n - 1, kNoScratch, MAKI_BAD_ARGUMENT},
      {"out just before it", -o, kNoScratch, MAKI_OK},
      {"out just after it", n, kNoScratch, MAKI_OK},
      {"scratch at the picture", n, 0, MAKI_BAD_ARGUMENT},
      {"scratch on its last byte", n, n - 1, MAKI_BAD_ARGUMENT},
      {"scratch ending in the output", -o, -o - k + 1, MAKI_BAD_ARGUMENT},
      {"scratch inside the output", n, n + 1000, MAKI_BAD_ARGUMENT},
      {"scratch between picture and output", n + k, n, MAKI_OK},
      {"scratch just before the output", -o, -o - k, MAKI_OK},
  };
  std::vector<uint8_t> before(kBefore + size + out_bytes + scratch_bytes, 0xEE);
  for (size_t i = 0; i < size; ++i) before[kBefore + i] = file[i];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> block = before;
    uint8_t* const data = block.data() + kBefore;
    maki_decode_options options = {};
    options.struct_size = sizeof options;
    options.scratch = c.scratch == kNoScratch ? nullptr : data + c.scratch;
    uint8_t* const out = data + c.out;
    ASSERT_EQ(maki_decode(data, size, out, out_bytes, &options), c.want);
    if (c.want == MAKI_OK) {
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out));
      EXPECT_TRUE(std::equal(file.begin(), file.end(), data));
    } else {
      EXPECT_TRUE(block == before);
    }
  }
}

// A progress function that decodes another picture, itself or on another
// thread, with a scratch of its own (the bytes right after its caller's
// too): both decodes give their pictures, and once the first has returned
// its scratch decodes again. (Sharing the caller's scratch is the caller's
// fault, which the library does not look for.)
// The WebAssembly build of the tests runs on one thread.
#ifdef __EMSCRIPTEN__
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

struct Nested {
  const std::vector<uint8_t>* file;  // the nested decode's picture
  void* scratch;                      // and its scratch
  bool other_thread;                  // decoded on a thread of its own
  std::vector<maki_status> answers;
  std::vector<uint8_t> out = std::vector<uint8_t>(128000);
};

int DecodeAgain(int numerator, int, void* user_data) {
  Nested* nested = static_cast<Nested*>(user_data);
  if (numerator == 20) {
    const auto decode = [nested] {
      maki_decode_options options = {};
      options.struct_size = sizeof options;
      options.scratch = nested->scratch;
      nested->answers.push_back(maki_decode(nested->file->data(), nested->file->size(),
                                            nested->out.data(), nested->out.size(), &options));
    };
    if (nested->other_thread) {
      std::thread(decode).join();
    } else {
      decode();
    }
  }
  return 0;
}

TEST_F(MakiDecode, AProgressFunctionDecodesWithAScratchOfItsOwn) {
  const std::vector<uint8_t> file =
      test_files::ReadFile(std::string(MKI_FIXTURES_DIR) + "/gradient_a.mki");
  const std::vector<uint8_t> other =
      test_files::ReadFile(std::string(MKI_FIXTURES_DIR) + "/pattern_b.mki");
  std::vector<uint8_t> expected(128000), expected_other(128000);
  ASSERT_EQ(maki_decode(file.data(), file.size(), expected.data(), expected.size(), nullptr), MAKI_OK);
  ASSERT_EQ(maki_decode(other.data(), other.size(), expected_other.data(), expected_other.size(),
                        nullptr),
            MAKI_OK);
  std::vector<uint8_t> scratch(2 * MAKI_SCRATCH_BYTES), own(MAKI_SCRATCH_BYTES);
  const struct {
    const char* what;
    void* nested_scratch;
    bool other_thread;
  } cases[] = {
      {"the bytes after its caller's", scratch.data() + MAKI_SCRATCH_BYTES, false},
      {"a scratch of its own", own.data(), false},
      {"a scratch of its own, another thread", own.data(), true},
      {"the library's", nullptr, false},
  };
  for (const auto& c : cases) {
    if (c.other_thread && !kThreads) continue;
    SCOPED_TRACE(c.what);
    Nested nested = {&other, c.nested_scratch, c.other_thread, {}};
    std::vector<uint8_t> out(128000);
    maki_decode_options options = {};
    options.struct_size = sizeof options;
    options.scratch = scratch.data();
    options.progress = DecodeAgain;
    options.progress_user_data = &nested;
    ASSERT_EQ(maki_decode(file.data(), file.size(), out.data(), out.size(), &options), MAKI_OK);
    EXPECT_EQ(nested.answers, std::vector<maki_status>{MAKI_OK});
    EXPECT_TRUE(nested.out == expected_other);
    EXPECT_TRUE(out == expected);
  }
  // Returned, the scratch decodes again.
  std::vector<uint8_t> out(128000);
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.scratch = scratch.data();
  EXPECT_EQ(maki_decode(file.data(), file.size(), out.data(), out.size(), &options), MAKI_OK);
  EXPECT_TRUE(out == expected);
}

}  // namespace
