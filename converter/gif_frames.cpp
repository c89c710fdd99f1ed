/*
 * Walks a GIF's block structure as a state machine that keeps its place between calls, so the file
 * may arrive in pieces of any size. The header and each picture's descriptor are gathered into
 * field_, then Skip passes over the colour table that may follow. Extensions and picture data both
 * end in kSubBlock, which runs to a zero length and returns to kBlock. Nothing is decompressed.
 */
#include "converter/gif_frames.h"

#include <algorithm>

namespace mki_tool {
namespace {

// A colour table's length from the packed byte that announces it.
size_t ColourTableBytes(uint8_t packed) {
  // Three bytes a colour: 0x91 has the top bit set and 1 in its low bits, so 3 << 2 gives 12
  // bytes, four colours.
  return (packed & 0x80) != 0 ? size_t{3} << ((packed & 7) + 1) : 0;
}

constexpr size_t kHeaderBytes = 13;     // signature and screen descriptor
constexpr size_t kDescriptorBytes = 9;  // a picture's, after its 0x2C

}  // namespace

void GifFrames::Skip(size_t bytes, State then) {
  skip_ = bytes;
  after_skip_ = then;
  state_ = State::kSkip;
}

bool GifFrames::See(const uint8_t* data, size_t size) {
  while (size != 0 && state_ != State::kEnd) {
    switch (state_) {
      case State::kHeader:
      case State::kDescriptor: {
        const size_t wanted = state_ == State::kHeader ? kHeaderBytes : kDescriptorBytes;
        const size_t taken = std::min(size, wanted - have_);
        std::copy(data, data + taken, field_ + have_);
        have_ += taken;
        data += taken;
        size -= taken;
        if (have_ == wanted) {
          have_ = 0;
          // The picture's width and height follow its left and top.
          const uint64_t width = field_[state_ == State::kHeader ? 6 : 4] |
                                 field_[state_ == State::kHeader ? 7 : 5] << 8;
          // Both sizes are little-endian 16-bit values widened to 64 bits, so their product below
          // cannot overflow. Only a picture's size is checked, not the screen's.
          const uint64_t height = field_[state_ == State::kHeader ? 8 : 6] |
                                  field_[state_ == State::kHeader ? 9 : 7] << 8;
          if (state_ == State::kDescriptor && width * height > max_pixels_) return false;
          const uint8_t packed = field_[wanted - (state_ == State::kHeader ? 3 : 1)];
          Skip(ColourTableBytes(packed), state_ == State::kHeader ? State::kBlock : State::kCodeSize);
        }
        continue;
      }
      case State::kSkip: {
        const size_t taken = std::min(size, skip_);
        skip_ -= taken;
        data += taken;
        size -= taken;
        // A skip of zero bytes ends here too, without taking the byte that belongs to the next
        // state.
        if (skip_ == 0) state_ = after_skip_;
        continue;
      }
      case State::kBlock:
        if (*data == 0x2C) {
          if (++pictures_ > 1) return false;
          state_ = State::kDescriptor;
        } else if (*data == 0x21) {
          state_ = State::kLabel;
        } else if (*data == 0x3B) {
          state_ = State::kEnd;  // the trailer
        }  // any other byte is passed over, as GdkPixbuf's loader does
        break;
      case State::kLabel:
      case State::kCodeSize:
        state_ = State::kSubBlock;
        break;
      case State::kSubBlock:
        if (*data == 0) {
          state_ = State::kBlock;
        } else {
          Skip(*data, State::kSubBlock);
        }
        break;
      case State::kEnd:
        break;
    }
    ++data;
    --size;
  }
  return true;
}

}  // namespace mki_tool
