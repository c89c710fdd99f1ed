// A fuzz target's check: a broken promise prints where and aborts, which
// libFuzzer and the replay both report as a failing input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz_check {

[[noreturn]] inline void Fail(const char* check, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, check);
  std::abort();
}

}  // namespace fuzz_check

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fuzz_check::Fail(#condition, __FILE__, __LINE__))
