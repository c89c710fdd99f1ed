// The decoder's picture reader when the process heap gives out: compiled
// here from the decoder's own sources over a counting allocator
// (failing_memory/wic/object_memory.h), so each allocation can be made to
// fail in turn. A reader inside a host's process answers E_OUTOFMEMORY and
// gives back what it took; it never touches the memory it did not get.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "wic/decoded_picture.h"
#include "wic/object_memory.h"

namespace {

using mki_wic::DecodedPicture;
using mki_wic::TestMemory;

IStream* StreamOf(const char* path) {
  std::vector<unsigned char> bytes;
  if (FILE* file = std::fopen(path, "rb")) {
    unsigned char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (block == nullptr) return nullptr;
  if (!bytes.empty()) {
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) GlobalFree(block);
  return stream;
}

TEST(OutOfMemory, EachFailedAllocationAnswersOutOfMemoryAndKeepsNothing) {
  IStream* stream = StreamOf(MKI_TEST_PICTURE);
  ASSERT_NE(stream, nullptr);
  // The reader takes two blocks (its read buffers and the picture).
  for (int fail_at : {0, 1}) {
    SCOPED_TRACE(fail_at);
    TestMemory::allocations_before_failure = fail_at;
    DecodedPicture* picture = reinterpret_cast<DecodedPicture*>(1);
    EXPECT_EQ(DecodedPicture::Read(stream, &picture), E_OUTOFMEMORY);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(TestMemory::live_blocks, 0);
  }
  // With memory enough the same stream decodes, and Release gives it back.
  TestMemory::allocations_before_failure = -1;
  DecodedPicture* picture = nullptr;
  ASSERT_EQ(DecodedPicture::Read(stream, &picture), S_OK);
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->info().complete);
  EXPECT_EQ(TestMemory::live_blocks, 1);
  picture->Release();
  EXPECT_EQ(TestMemory::live_blocks, 0);
  stream->Release();
}

}  // namespace
