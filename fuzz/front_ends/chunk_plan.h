// How the front ends' fuzz targets split an input into the picture's bytes
// and the sizes of the pieces they are handed over in: the input's last
// byte K (taken modulo 8) counts the plan bytes before it, each one piece
// size, used in turn; K = 0 hands everything over at once. A fixture with a
// zero byte appended is therefore the whole picture in one piece. The last
// byte's upper bits (K / 8) are the target's own options.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_front_end {

struct ChunkPlan {
  const uint8_t* data;  // the bytes handed over
  size_t size;
  const uint8_t* sizes;  // the plan bytes
  size_t count;
  unsigned options = 0;
  size_t next = 0;

  ChunkPlan(const uint8_t* input, size_t input_size) : data(input), size(input_size), sizes(input), count(0) {
    if (input_size == 0) return;
    const size_t wanted = input[input_size - 1] % 8;
    const size_t plan = wanted < input_size ? wanted : input_size - 1;
    size = input_size - 1 - plan;
    sizes = input + size;
    count = plan;
    options = input[input_size - 1] >> 3;
  }

  // The next piece's size, at most the `left` bytes still to hand over:
  // small pieces from 1 to 128 bytes, then 1 KiB steps up to 127 KiB, and
  // 255 asks for more than the longest picture. After kMaxPieces pieces the
  // rest comes at once, so that one input costs no more than a few hundred
  // calls.
  static constexpr size_t kMaxPieces = 512;
  size_t NextPiece(size_t left) {
    if (count == 0 || next >= kMaxPieces) return left;
    const uint8_t code = sizes[next++ % count];
    size_t piece = code < 128 ? size_t(code) + 1 : size_t(code - 127) * 1024;
    if (code == 255) piece = 200000;
    return piece < left ? piece : left;
  }
};

}  // namespace fuzz_front_end
