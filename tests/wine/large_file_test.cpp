// Pictures inside files far larger than a 32-bit address space can map, as
// archives and disk images hold them: sparse files of 1.5 GB and 5 GB (no
// disk space taken) with the picture near the start and near the end.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/wine/host_test_support.h"
#include "tools/spihost/host_interface.h"

namespace {

using namespace host_test;

// A sparse file of `bytes` bytes with `picture` written at each offset.
class SparseFile {
 public:
  SparseFile(uint64_t bytes, const std::vector<uint64_t>& offsets, const Bytes& picture) {
    char folder[MAX_PATH];
    char name[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    EXPECT_NE(GetTempFileNameA(folder, "img", 0, name), 0u);
    path_ = name;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    // Where the file system has no sparse files (Wine's are sparse anyway)
    // this fails and the file simply takes its room.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(bytes);
    EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file)) << "error " << GetLastError();
    for (uint64_t offset : offsets) {
      at.QuadPart = LONGLONG(offset);
      EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(file, picture.data(), DWORD(picture.size()), &written, nullptr));
      EXPECT_EQ(written, picture.size());
    }
    CloseHandle(file);
  }
  ~SparseFile() { DeleteFileA(path_.c_str()); }
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// The furthest offset the module's interface can name: the host passes it
// in a LONG_PTR, 31 bits on 32-bit Windows.
constexpr uint64_t kLargestOffset = uint64_t(~ULONG_PTR(0) >> 1);

TEST(LargeFiles, PicturesNearTheStartAndTheEndOfSparseFiles) {
  const Bytes picture = MakePicture();
  for (uint64_t file_bytes : {uint64_t(1500000000), uint64_t(5000000000)}) {
    // Near the start, and near the end, or as near as the interface reaches.
    uint64_t last = file_bytes - picture.size() - 4099;
    if (last > kLargestOffset - picture.size()) last = kLargestOffset - picture.size() - 4099;
    const std::vector<uint64_t> offsets = {70001, last};
    SparseFile file(file_bytes, offsets, picture);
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
