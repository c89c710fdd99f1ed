// The before/after leak check over the stand-in's counters: every file
// handle, view, heap block and global block a call took was given back
// exactly once, and no block was left locked. StandInTest
// (tests/common/stand_in_test.h) runs it after each test; the fuzz targets
// run it around each input.
#pragma once

#include <string>

#include "platform/stand_in/hooks.h"

namespace stand_in_checks {

// "" when `after` holds what `before` held, else what was kept or released
// wrongly.
inline std::string Kept(const stand_in::Counters& before, const stand_in::Counters& after) {
  std::string kept;
  auto check = [&](long was, long is, const char* what) {
    if (was != is) {
      kept += std::string(kept.empty() ? "" : "; ") + what + " " + std::to_string(was) + " -> " +
              std::to_string(is);
    }
  };
  check(before.live_handles, after.live_handles, "file or mapping handles");
  check(before.live_views, after.live_views, "views");
  check(before.live_heap_blocks, after.live_heap_blocks, "heap blocks");
  check(before.live_global_blocks, after.live_global_blocks,
        "global blocks (tests free what the host receives)");
  check(before.locked_global_blocks, after.locked_global_blocks, "locked global blocks");
  check(0, after.bad_releases, "releases of what was never held or twice");
  return kept;
}

}  // namespace stand_in_checks
