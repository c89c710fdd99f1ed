// Toolkit tests that need the stand-in's fault hooks and counters: failed
// allocations, lock counts and leaks. Native builds only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "dib/dib_buffer.h"
#include "dib/pixel_source.h"
#include "platform/stand_in/hooks.h"
#include "tests/module/dib/dib_test_support.h"
#include "tests/module/dib/recording_source.h"

namespace dib_test {
namespace {

// Every test must give back every block it caused to be allocated.
class DibFaultTest : public testing::Test {
 protected:
  void SetUp() override {
    stand_in::ResetCounters();
    live_before_ = stand_in::ReadCounters().live_global_blocks;
  }
  void TearDown() override {
    EXPECT_EQ(stand_in::ReadCounters().live_global_blocks, live_before_) << "blocks leaked";
    stand_in::ResetCounters();
  }

  long live_before_ = 0;
};

// Which of the two allocations of Create fails: 1 the header, 2 the pixels.
struct Failure {
  int nth;
  const char* name;
};
const Failure kFailures[] = {{1, "header allocation fails"}, {2, "pixel allocation fails"}};

// The block Create did obtain is live, unlocked and still all zero.
void ExpectObtainedBlockUntouched(const DibBuffer& dib, int failed_nth) {
  EXPECT_EQ(dib.header, nullptr);
  EXPECT_EQ(dib.pixels, nullptr);
  const HGLOBAL failed = failed_nth == 1 ? dib.header_handle : dib.pixel_handle;
  const HGLOBAL obtained = failed_nth == 1 ? dib.pixel_handle : dib.header_handle;
  EXPECT_EQ(failed, nullptr);
  ASSERT_NE(obtained, nullptr);
  EXPECT_EQ(stand_in::GlobalLockCount(obtained), 0);

  const size_t bytes = GlobalSize(obtained);
  const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(obtained));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(data, data + bytes), std::vector<uint8_t>(bytes, 0));
  GlobalUnlock(obtained);
}

TEST_F(DibFaultTest, FailedCreateKeepsTheOtherBlockUnlocked) {
  for (const Failure& failure : kFailures) {
    SCOPED_TRACE(failure.name);
    stand_in::ResetCounters();
    stand_in::FailNthGlobalAlloc(failure.nth);
    OwnedDib owned;
    EXPECT_EQ(owned.dib.Create(640, 400, 4, kEightColors), 0);
    // The pixel block is asked for even after the header failed.
    EXPECT_EQ(stand_in::ReadCounters().global_allocations, 2);
    ExpectObtainedBlockUntouched(owned.dib, failure.nth);
  }
}

// A header block that will not lock cannot be filled: Create fails, and
// neither builder writes or asks for anything. Both blocks stay live, unlocked.
TEST_F(DibFaultTest, HeaderThatWillNotLockFailsEveryBuilder) {
  const std::vector<uint8_t> plane(80 * 2, 0xFF);
  RecordingSource source(8);
  const SourcePicture picture{3, 2, PixelAccessor{&source, 0}};
  const std::function<int32_t(DibBuffer&)> builders[] = {
      [](DibBuffer& dib) { return dib.Create(16, 2, 4, kEightColors); },
      [&](DibBuffer& dib) {
        return dib.FromPlanes(nullptr, 16, 2, plane.data(), plane.data(), plane.data(),
                              plane.data());
      },
      [&](DibBuffer& dib) { return dib.FromPixelSource(picture); },
  };
  for (const auto& build : builders) {
    stand_in::FailNthGlobalLock(1);
    OwnedDib owned;
    DibBuffer& dib = owned.dib;
    EXPECT_EQ(build(dib), 0);
    EXPECT_EQ(dib.header, nullptr);
    EXPECT_EQ(dib.pixels, nullptr);
    for (const HGLOBAL block : {dib.header_handle, dib.pixel_handle}) {
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(stand_in::GlobalLockCount(block), 0);
      const size_t bytes = GlobalSize(block);
      const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(block));
      EXPECT_EQ(std::vector<uint8_t>(data, data + bytes), std::vector<uint8_t>(bytes, 0));
      GlobalUnlock(block);
    }
  }
  EXPECT_TRUE(source.calls.empty());
}

TEST_F(DibFaultTest, CreateLocksEachBlockOnceAndUnlockReleasesThem) {
  OwnedDib owned;
  DibBuffer& dib = owned.dib;
  ASSERT_EQ(dib.Create(640, 400, 4, kNoPalette), -1);
  EXPECT_EQ(stand_in::GlobalLockCount(dib.header_handle), 1);
  EXPECT_EQ(stand_in::GlobalLockCount(dib.pixel_handle), 1);
  dib.Unlock();
  EXPECT_EQ(stand_in::GlobalLockCount(dib.header_handle), 0);
  EXPECT_EQ(stand_in::GlobalLockCount(dib.pixel_handle), 0);
  dib.Unlock();  // refused by the global-memory functions, changes nothing
  EXPECT_EQ(stand_in::GlobalLockCount(dib.header_handle), 0);
  EXPECT_EQ(stand_in::GlobalLockCount(dib.pixel_handle), 0);
  EXPECT_EQ(stand_in::ReadCounters().live_global_blocks, live_before_ + 2);
}

TEST_F(DibFaultTest, FromPlanesWritesNothingWhenCreateFails) {
  const std::vector<uint8_t> plane(80 * 2, 0xFF);
  uint8_t palette[16 * 4];
  std::memset(palette, 0x5A, sizeof palette);
  for (const Failure& failure : kFailures) {
    SCOPED_TRACE(failure.name);
    stand_in::FailNthGlobalAlloc(failure.nth);
    OwnedDib owned;
    EXPECT_EQ(owned.dib.FromPlanes(palette, 16, 2, plane.data(), plane.data(), plane.data(),
                                   plane.data()),
              0);
    ExpectObtainedBlockUntouched(owned.dib, failure.nth);
  }
}

TEST_F(DibFaultTest, FromPlanesAllocatesNothingForWidthAbove640) {
  const std::vector<uint8_t> plane(80 * 2, 0xFF);
  OwnedDib owned;
  EXPECT_EQ(owned.dib.FromPlanes(nullptr, 641, 2, plane.data(), plane.data(), plane.data(),
                                 nullptr),
            0);
  EXPECT_EQ(stand_in::ReadCounters().global_allocations, 0);
}

TEST_F(DibFaultTest, FromPixelSourceAsksForNoPixelWhenCreateFails) {
  for (const Failure& failure : kFailures) {
    SCOPED_TRACE(failure.name);
    stand_in::FailNthGlobalAlloc(failure.nth);
    RecordingSource source(8);
    source.pixel = RawPixel{255, 255, 255, 8, 0};
    const SourcePicture picture{3, 2, PixelAccessor{&source, 0}};
    OwnedDib owned;
    EXPECT_EQ(owned.dib.FromPixelSource(picture), 0);
    EXPECT_TRUE(source.calls.empty());
    ExpectObtainedBlockUntouched(owned.dib, failure.nth);
  }
}

// A whole build and hand-over leaves exactly the two blocks that were handed
// over, and freeing them leaves nothing.
TEST_F(DibFaultTest, BuildersLeaveOnlyTheirTwoBlocks) {
  const std::vector<uint8_t> plane(80 * 2, 0x0F);
  RecordingSource source(8);
  const SourcePicture picture{3, 2, PixelAccessor{&source, 0}};
  {
    OwnedDib planes;
    ASSERT_EQ(planes.dib.FromPlanes(nullptr, 16, 2, plane.data(), plane.data(), plane.data(),
                                    nullptr),
              -1);
    OwnedDib sampled;
    ASSERT_EQ(sampled.dib.FromPixelSource(picture), -1);
    EXPECT_EQ(stand_in::ReadCounters().live_global_blocks, live_before_ + 4);
    EXPECT_EQ(stand_in::ReadCounters().global_allocations, 4);
  }
  EXPECT_EQ(stand_in::ReadCounters().bad_releases, 0);
}

}  // namespace
}  // namespace dib_test
