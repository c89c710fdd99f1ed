// A test fixture that checks, after each test, that every file handle, view
// and heap block the module took was given back exactly once.
#pragma once

#include <gtest/gtest.h>

#include "platform/stand_in/hooks.h"

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_in::ResetCounters();
    before_ = stand_in::ReadCounters();
  }
  void TearDown() override {
    const stand_in::Counters after = stand_in::ReadCounters();
    EXPECT_EQ(after.live_handles, before_.live_handles) << "file or mapping handles leaked";
    EXPECT_EQ(after.live_views, before_.live_views) << "views leaked";
    EXPECT_EQ(after.live_heap_blocks, before_.live_heap_blocks) << "heap blocks leaked";
    EXPECT_EQ(after.live_global_blocks, before_.live_global_blocks)
        << "global blocks left alive (tests free what the host receives)";
    EXPECT_EQ(after.bad_releases, 0) << "something was released twice or never held";
    stand_in::ResetCounters();
  }

  stand_in::Counters before_{};
};
