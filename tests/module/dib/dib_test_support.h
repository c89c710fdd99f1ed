// Helpers shared by the toolkit's tests: a buffer that gives its blocks back
// when the test ends, and byte-level views of its colour table and rows.
#pragma once

#include <cstdint>

#include "dib/dib_buffer.h"
#include "platform/win32.h"

namespace dib_test {

// A fresh DibBuffer whose blocks are unlocked and freed at the end of the
// test, so that leak counters see only what the code under test leaks.
struct OwnedDib {
  DibBuffer dib{};

  OwnedDib() = default;
  OwnedDib(const OwnedDib&) = delete;
  OwnedDib& operator=(const OwnedDib&) = delete;
  ~OwnedDib() {
    dib.Unlock();
    if (dib.header_handle != nullptr) GlobalFree(dib.header_handle);
    if (dib.pixel_handle != nullptr) GlobalFree(dib.pixel_handle);
  }

  const uint8_t* HeaderBytes() const { return reinterpret_cast<const uint8_t*>(dib.header); }
  // Colour-table entry i as blue, green, red, reserved.
  const uint8_t* Entry(int i) const { return HeaderBytes() + 40 + 4 * i; }
  // The stored row that holds picture row y (rows are bottom-up).
  const uint8_t* PictureRow(int32_t height, int32_t y) const {
    return dib.pixels + (height - 1 - y) * dib.stride;
  }
};

}  // namespace dib_test
