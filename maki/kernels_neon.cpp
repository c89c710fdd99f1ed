// The decoder's inner loops for arm64 with Advanced SIMD, which every arm64
// processor has: the SSSE3 set's design with the table lookup (TBL) in place
// of the byte shuffle, sixteen pixel pairs a step, and the interleaving
// stores (ST2, ST3, ST4) writing indexes and colour rows.
#include "maki/decode_kernels.h"

#if MKI_NEON_KERNELS

#include <arm_neon.h>

#include "maki/kernel_shuffle_tables.h"
#include "maki/mca_marks.h"

namespace maki {
namespace {

using shuffle_tables::kTables;

// Four columns of flag_plane from one flag_a byte, rows in the group order
// of shuffle_tables::GroupSlot. Advances `patterns` past the patterns taken.
inline uint8x16_t ExpandFourColumns(unsigned flags, const uint8_t*& patterns) {
  const uint8x16_t stored = vld1q_u8(patterns);
  patterns += 2 * kTables.set_bits[flags];
  const uint8x16_t first = vqtbl1q_u8(stored, vld1q_u8(kTables.first[flags]));
  const uint8x16_t second = vqtbl1q_u8(stored, vld1q_u8(kTables.second[flags]));
  // The first block gives the high nibble: its own for the even rows (low
  // half), its low one moved up for the odd rows; the second block gives
  // the low nibble the other way round.
  const uint8x16_t high = vcombine_u8(vget_low_u8(first), vget_high_u8(vshlq_n_u8(first, 4)));
  const uint8x16_t low = vcombine_u8(vget_low_u8(vshrq_n_u8(second, 4)), vget_high_u8(second));
  return vbslq_u8(vdupq_n_u8(0xF0), high, low);
}

// Eight columns from two flag_a bytes: their groups turned from
// column-major to row-major, each row's eight bytes stored at once.
inline void ExpandEightColumns(const uint8_t* flag_a, const uint8_t*& patterns, uint8_t* plane) {
  const uint32x4_t g0 = vreinterpretq_u32_u8(ExpandFourColumns(flag_a[0], patterns));
  const uint32x4_t g1 = vreinterpretq_u32_u8(ExpandFourColumns(flag_a[1], patterns));
  const uint8x16_t rows02 = vreinterpretq_u8_u32(vzip1q_u32(g0, g1));
  const uint8x16_t rows13 = vreinterpretq_u8_u32(vzip2q_u32(g0, g1));
  vst1_u8(plane, vget_low_u8(rows02));
  vst1_u8(plane + 80, vget_high_u8(rows02));
  vst1_u8(plane + 40, vget_low_u8(rows13));
  vst1_u8(plane + 120, vget_high_u8(rows13));
}

const uint8_t* ExpandBlockRowsNeon(const uint8_t* flag_a, const uint8_t* patterns, uint8_t* plane,
                                   unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    for (unsigned pair = 0; pair < 5; ++pair) {
      ExpandEightColumns(flag_a + 10 * i + 2 * pair, patterns, plane + 160 * i + 8 * pair);
    }
  }
  return patterns;
}

// Sixteen pairs per step: the lookup for the first flag byte in the low
// half, the second's, moved on past the bytes the first takes, in the high.
// Zero lanes (0x80) stay at or above 0x80 when moved on, out of the
// table's range, so stay 0. Stored as they are, or as their indexes
// (kIndexes): the high nibbles and the low ones stored interleaved, and the
// final indexes above loaded apart in the same way for the XOR.
template <bool kXorAbove, bool kIndexes>
inline const uint8_t* PixelRowNeonBody(const uint8_t* flags, const uint8_t* stream, uint8_t* row,
                                       const uint8_t* above) {
  // One region a row of XORed steps, for llvm-mca: the steps are unrolled.
  if (kXorAbove && kIndexes) MKI_MCA_BEGIN("neon_index8_row");
  if (kXorAbove && !kIndexes) MKI_MCA_BEGIN("neon_packed_row");
#pragma GCC unroll 20
  for (unsigned step = 0; step < 20; ++step) {
    const unsigned f0 = flags[2 * step], f1 = flags[2 * step + 1];
    const uint8x16_t order = vaddq_u8(vld1q_u8(kTables.pair_order[f0].as_first),
                                      vld1q_u8(kTables.pair_order[f1].as_second));
    uint8x16_t pairs = vqtbl1q_u8(vld1q_u8(stream), order);
    stream += kTables.set_bits[f0] + kTables.set_bits[f1];
    if (kIndexes) {
      uint8x16x2_t indexes = {{vshrq_n_u8(pairs, 4), vandq_u8(pairs, vdupq_n_u8(0x0F))}};
      if (kXorAbove) {
        const uint8x16x2_t final_above = vld2q_u8(above + 32 * step);
        indexes.val[0] = veorq_u8(indexes.val[0], final_above.val[0]);
        indexes.val[1] = veorq_u8(indexes.val[1], final_above.val[1]);
      }
      vst2q_u8(row + 32 * step, indexes);
      continue;
    }
    if (kXorAbove) pairs = veorq_u8(pairs, vld1q_u8(above + 16 * step));
    vst1q_u8(row + 16 * step, pairs);
  }
  if (kXorAbove && kIndexes) MKI_MCA_END("neon_index8_row");
  if (kXorAbove && !kIndexes) MKI_MCA_END("neon_packed_row");
  return stream;
}

template <bool kIndexes>
const uint8_t* RowsNeon(const uint8_t* flags, const uint8_t* stream, uint8_t* row,
                        ptrdiff_t next_row, unsigned count, unsigned unxored, ptrdiff_t above) {
  // Two loops, so that each keeps its own unrolled body.
  const unsigned plain = unxored < count ? unxored : count;
  for (unsigned i = 0; i < plain; ++i) {
    stream = PixelRowNeonBody<false, kIndexes>(
        flags + 40 * i, stream, row + next_row * static_cast<ptrdiff_t>(i), nullptr);
  }
  for (unsigned i = plain; i < count; ++i) {
    uint8_t* target = row + next_row * static_cast<ptrdiff_t>(i);
    stream = PixelRowNeonBody<true, kIndexes>(flags + 40 * i, stream, target, target + above);
  }
  return stream;
}

// The bits of each byte (CNT), summed across the vector per 16 bytes.
size_t CountSetBitsNeon(const uint8_t* bytes, size_t count) {
  size_t total = 0;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) total += vaddlvq_u8(vcntq_u8(vld1q_u8(bytes + i)));
  for (; i < count; ++i) total += kTables.set_bits[bytes[i]];
  return total;
}

// The 32 pixels of 16 pair bytes, left pixel first: 0 to 15, 16 to 31.
inline void Indexes(const uint8_t* packed, uint8x16_t* first, uint8x16_t* second) {
  const uint8x16_t pairs = vld1q_u8(packed);
  const uint8x16_t left = vshrq_n_u8(pairs, 4), right = vandq_u8(pairs, vdupq_n_u8(0x0F));
  *first = vzip1q_u8(left, right);
  *second = vzip2q_u8(left, right);
}

// Colour rows: each channel looked up in its 16-entry table, the channels
// stored interleaved, 255 as the fourth.
void WriteFourChannelRowNeon(const uint8_t (*channels)[16], const uint8_t* packed, uint8_t* out) {
  const uint8x16_t c0 = vld1q_u8(channels[0]), c1 = vld1q_u8(channels[1]),
                   c2 = vld1q_u8(channels[2]);
  const uint8x16_t opaque = vdupq_n_u8(0xFF);
  for (unsigned x = 0; x < 320; x += 16, out += 128) {
    uint8x16_t first, second;
    Indexes(packed + x, &first, &second);
    vst4q_u8(out, (uint8x16x4_t{{vqtbl1q_u8(c0, first), vqtbl1q_u8(c1, first),
                                 vqtbl1q_u8(c2, first), opaque}}));
    vst4q_u8(out + 64, (uint8x16x4_t{{vqtbl1q_u8(c0, second), vqtbl1q_u8(c1, second),
                                      vqtbl1q_u8(c2, second), opaque}}));
  }
}

void WriteThreeChannelRowNeon(const uint8_t (*channels)[16], const uint8_t* packed, uint8_t* out) {
  const uint8x16_t c0 = vld1q_u8(channels[0]), c1 = vld1q_u8(channels[1]),
                   c2 = vld1q_u8(channels[2]);
  for (unsigned x = 0; x < 320; x += 16, out += 96) {
    uint8x16_t first, second;
    Indexes(packed + x, &first, &second);
    vst3q_u8(out, (uint8x16x3_t{{vqtbl1q_u8(c0, first), vqtbl1q_u8(c1, first),
                                 vqtbl1q_u8(c2, first)}}));
    vst3q_u8(out + 48, (uint8x16x3_t{{vqtbl1q_u8(c0, second), vqtbl1q_u8(c1, second),
                                      vqtbl1q_u8(c2, second)}}));
  }
}

}  // namespace

const DecodeKernels kNeonKernels = {ExpandBlockRowsNeon,      RowsNeon<false>,
                                    RowsNeon<true>,           CountSetBitsNeon,
                                    WriteThreeChannelRowNeon, WriteFourChannelRowNeon};

}  // namespace maki

#endif  // MKI_NEON_KERNELS
