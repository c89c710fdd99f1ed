// Follows a GIF's blocks as its bytes go by, to see a second picture (an
// animation) as soon as it begins. GdkPixbuf's loader keeps every frame
// of an animation until the end, and takes time for each: a GIF of a
// hundred thousand one-pixel frames would keep it busy for many seconds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mki_tool {

class GifFrames {
 public:
  // Takes the next bytes of the file; false once a second picture begins.
  bool See(const uint8_t* data, size_t size);

 private:
  enum class State { kHeader, kSkip, kBlock, kLabel, kDescriptor, kCodeSize, kSubBlock, kEnd };
  // After the bytes being skipped, what comes next.
  void Skip(size_t bytes, State then);

  State state_ = State::kHeader;
  State after_skip_ = State::kBlock;
  size_t skip_ = 0;
  uint8_t field_[13] = {};  // the header or a picture's descriptor, as it is gathered
  size_t have_ = 0;
  unsigned pictures_ = 0;
};

}  // namespace mki_tool
