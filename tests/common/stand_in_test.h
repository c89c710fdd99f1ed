// A test fixture that checks, after each test, that the module kept nothing
// it took (tests/common/stand_in_checks.h).
#pragma once

#include <gtest/gtest.h>

#include "tests/common/stand_in_checks.h"

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_in::ResetCounters();
    before_ = stand_in::ReadCounters();
  }
  void TearDown() override {
    EXPECT_EQ(stand_in_checks::Kept(before_, stand_in::ReadCounters()), "");
    stand_in::ResetCounters();
  }

  stand_in::Counters before_{};
};
