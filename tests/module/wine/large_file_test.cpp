// Pictures inside files far larger than a 32-bit address space can map, as
// archives and disk images hold them: sparse files of 1.5 GB and 5 GB (no
// disk space taken) with the picture near the start, at 2 GiB, at the last
// offset 32 bits hold, and near the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/module/wine/host_test_support.h"
#include "tests/module/spihost/host_interface.h"

namespace {

using namespace host_test;

// The furthest offset the module's interface can name: the host passes it
// in a LONG_PTR, whose 32 bits on 32-bit Windows are taken as unsigned.
constexpr uint64_t kLargestOffset = uint64_t(~ULONG_PTR(0));
constexpr uint64_t k2GiB = uint64_t(1) << 31;
constexpr uint64_t k4GiBLess1 = (uint64_t(1) << 32) - 1;

TEST(LargeFiles, PicturesNearTheStartAndTheEndOfSparseFiles) {
  const Bytes picture = MakePicture();
  for (uint64_t file_bytes : {uint64_t(1500000000), uint64_t(5000000000)}) {
    // Near the start, and near the end, or as near as the interface reaches.
    uint64_t last = file_bytes - picture.size() - 4099;
    if (last > kLargestOffset - picture.size()) last = kLargestOffset - picture.size() - 4099;
    std::vector<uint64_t> offsets = {70001, last};
    if (file_bytes > k4GiBLess1 + picture.size()) offsets.insert(offsets.begin() + 1, {k2GiB, k4GiBLess1});
    const TempFile file(file_bytes, offsets, picture);
    ASSERT_TRUE(file.ok()) << "error " << file.error();
    for (uint64_t offset : offsets) {
      for (Form form : kForms) {
        SCOPED_TRACE(std::string(FormName(form)) + ", " + std::to_string(file_bytes) +
                     "-byte file, picture at " + std::to_string(offset));
        const Call call = {file.path(), LONG_PTR(offset), host::kFromFile};
        host::PictureInfo info = {};
        ASSERT_EQ(GetPictureInfoIn(form, call, &info), host::kSuccess);
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        ExpectTextBlock(info.info_text, picture);
        ReleaseBlock(info.info_text);
        Dib dib;
        ASSERT_EQ(DecodeIn(form, Entry::kPicture, call, &dib), host::kSuccess);
        ExpectPictureDib(dib, picture, kHeight);
      }
    }
    // Past the last picture there are only zeros: no picture there.
    Dib dib;
    EXPECT_EQ(DecodeIn(Form::kAnsi, Entry::kPicture,
                       Call{file.path(), LONG_PTR(last + picture.size()), host::kFromFile},
                       &dib),
              host::kBrokenData);
  }
}

}  // namespace
