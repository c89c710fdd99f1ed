// Follows a GIF's blocks as its bytes go by, to see a second picture (an
// animation) as soon as it begins, and a picture larger than mki reads as
// soon as its size is there. GdkPixbuf's loader keeps every frame of an
// animation until the end, and takes time for each (a GIF of a hundred
// thousand one-pixel frames would keep it busy for many seconds); and it
// allocates a frame by the frame's own size, whatever the screen's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mki_tool {

class GifFrames {
 public:
  // Takes the next bytes of the file; false once a second picture begins
  // (animation() is true) or a picture has more than `max_pixels`.
  bool See(const uint8_t* data, size_t size);
  bool animation() const { return pictures_ > 1; }

  explicit GifFrames(uint64_t max_pixels) : max_pixels_(max_pixels) {}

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
  uint64_t max_pixels_;
};

}  // namespace mki_tool
