// The input as the decoder's kernels read it: flag_b, then pixel_stream, one
// forward pass. A kernel step loads a whole vector of bytes though it may
// take fewer, so near the end of the input the window moves what is left
// into a zero-padded tail of its own. No load then leaves the input or the
// tail, and what is taken is the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "maki/decode_kernels.h"
#include "maki/layout.h"

namespace maki {

class StreamWindow {
 public:
  // The most one kernel call takes: kRowsPerCall pixel rows of one byte per
  // pair (as many block rows of flag expansion take at most 160 bytes each).
  static constexpr size_t kMostTaken = kRowsPerCall * kRowBytes;
  static constexpr size_t kMostReserved = kMostTaken + kKernelOverread;

  StreamWindow(const uint8_t* at, const uint8_t* input_end) : at_(at), end_(input_end) {}
  StreamWindow(const StreamWindow&) = delete;
  StreamWindow& operator=(const StreamWindow&) = delete;

  // Makes the next call's bytes readable: at least kMostReserved from here.
  const uint8_t* Reserve() {
    if (end_ - at_ < static_cast<ptrdiff_t>(kMostReserved)) MoveToTail();
    return at_;
  }

  // After a kernel call: where its cursor stopped.
  void Advance(const uint8_t* to) { at_ = to; }

  // The position in the input, wherever the bytes are read from.
  const uint8_t* InputPosition() const {
    return tail_origin_ == nullptr ? at_ : tail_origin_ + (at_ - tail_);
  }

 private:
  // The whole-picture length check has made sure that what the picture
  // takes is in the input, so once in the tail fewer than kMostReserved bytes
  // are ever taken from it and it is never outrun. Should flags ever ask for
  // more than the input holds, the rest reads as zeros from the tail's end
  // instead of past it.
  void MoveToTail() {
    if (tail_origin_ == nullptr) {
      const size_t left = static_cast<size_t>(end_ - at_);
      std::memcpy(tail_, at_, left);
      std::memset(tail_ + left, 0, sizeof tail_ - left);
      tail_origin_ = at_;
      at_ = tail_;
      end_ = tail_ + sizeof tail_;
    } else {
      at_ = end_ - kMostReserved;
    }
  }

  const uint8_t* at_;
  const uint8_t* end_;
  const uint8_t* tail_origin_ = nullptr;  // input byte of tail_[0], once moved
  uint8_t tail_[2 * kMostReserved];
};

}  // namespace maki
