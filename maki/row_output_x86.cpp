// Packed rows to RGB and RGBA or BGRA sixteen pair bytes at a time: the
// nibbles become 32 colour indexes, a byte shuffle looks each channel up
// in its 16-entry table, and unpacks (four channels) or shuffles and masks
// (three) interleave the channels. SSSE3 in the SSSE3 kernels, AVX2 (twice
// as wide) in the AVX2 and AVX-512 ones, whose choice has checked AVX2
// (maki/decode_kernels.h). The target attributes keep the rest of the
// library at the build's baseline; a WebAssembly SIMD build has the SSSE3
// writers only, SIMD all through.
#include "maki/row_output.h"

#if MKI_SSSE3_KERNELS

#include <immintrin.h>

#include "maki/kernels_x86_tables.h"

namespace maki {
namespace {

// The 32 pixels of 16 pair bytes, left pixel first: 0 to 15, 16 to 31.
MKI_SSSE3 inline void Indexes(const uint8_t* packed, __m128i* first, __m128i* second) {
  x86::UnpackNibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(packed)), first, second);
}

MKI_SSSE3 inline void Store(uint8_t* to, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
}

// Sixteen pixels of four channels each, 64 bytes.
MKI_SSSE3 inline void FourChannels(__m128i indexes, __m128i c0, __m128i c1, __m128i c2,
                                   uint8_t* out) {
  const __m128i first = _mm_shuffle_epi8(c0, indexes);
  const __m128i second = _mm_shuffle_epi8(c1, indexes);
  const __m128i third = _mm_shuffle_epi8(c2, indexes);
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i low01 = _mm_unpacklo_epi8(first, second), high01 = _mm_unpackhi_epi8(first, second);
  const __m128i low23 = _mm_unpacklo_epi8(third, opaque), high23 = _mm_unpackhi_epi8(third, opaque);
  Store(out, _mm_unpacklo_epi16(low01, low23));
  Store(out + 16, _mm_unpackhi_epi16(low01, low23));
  Store(out + 32, _mm_unpacklo_epi16(high01, high23));
  Store(out + 48, _mm_unpackhi_epi16(high01, high23));
}

// RGB from three lookups with few shuffles after them. 3p + c is a
// different byte, modulo 16, for each of 16 pixels p, so one shuffle puts
// channel c of pixel p at byte (3p + c) % 16, the very place where store
// (3p + c) / 16 takes it. Byte i of store s is channel (16s + i) % 3 =
// (s + i) % 3: the three stores take each place from the three channels,
// each once, and masks choose which (the AVX2 writer, with its byte blend).
// SSSE3 has no byte blend: there red and green are interleaved as RGBA's
// are and shuffled into each store with gaps, and only blue goes through
// the move and a mask.
struct ThreeChannelOrder {
  uint8_t rotation[3][16];  // per channel: the pixel whose byte goes to byte i
  uint8_t second[3][16];    // per store: 0xFF where the byte is channel 1
  uint8_t third[3][16];     // per store: 0xFF where the byte is channel 2
  // Per store: which byte of the red and green pairs of pixels 0 to 7, 4 to
  // 11 and 8 to 15 each of its red and green bytes is; 0x80 for blue.
  uint8_t red_green[3][16];
};

constexpr ThreeChannelOrder MakeThreeChannelOrder() {
  ThreeChannelOrder order = {};
  for (unsigned i = 0; i < 16; ++i) {
    for (unsigned c = 0; c < 3; ++c) {
      // 11 is 3's inverse modulo 16: (3p + c) % 16 == i for p = 11 (i - c).
      order.rotation[c][i] = static_cast<uint8_t>((11 * (i + 16 - c)) % 16);
    }
    for (unsigned store = 0; store < 3; ++store) {
      order.second[store][i] = (store + i) % 3 == 1 ? 0xFF : 0;
      order.third[store][i] = (store + i) % 3 == 2 ? 0xFF : 0;
      const unsigned byte = 16 * store + i, pixel = byte / 3, channel = byte % 3;
      order.red_green[store][i] =
          channel == 2 ? 0x80 : static_cast<uint8_t>(2 * (pixel - 4 * store) + channel);
    }
  }
  return order;
}

alignas(16) constexpr ThreeChannelOrder kThreeChannels = MakeThreeChannelOrder();

MKI_SSSE3 inline __m128i Load16(const uint8_t* bytes) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Sixteen pixels of three channels each, 48 bytes.
MKI_SSSE3 inline void ThreeChannels(__m128i indexes, __m128i c0, __m128i c1, __m128i c2,
                                    uint8_t* out) {
  const __m128i red = _mm_shuffle_epi8(c0, indexes);
  const __m128i green = _mm_shuffle_epi8(c1, indexes);
  const __m128i blue =
      _mm_shuffle_epi8(_mm_shuffle_epi8(c2, indexes), Load16(kThreeChannels.rotation[2]));
  const __m128i low = _mm_unpacklo_epi8(red, green);   // pixels 0 to 7
  const __m128i high = _mm_unpackhi_epi8(red, green);  // 8 to 15
  const __m128i middle = _mm_alignr_epi8(high, low, 8);  // 4 to 11
  const __m128i pairs[3] = {low, middle, high};
  for (unsigned store = 0; store < 3; ++store) {
    Store(out + 16 * store,
          _mm_or_si128(_mm_shuffle_epi8(pairs[store], Load16(kThreeChannels.red_green[store])),
                       _mm_and_si128(blue, Load16(kThreeChannels.third[store]))));
  }
}

// A row of channel pixels, 32 pixels of kBytes bytes each per 16 pair bytes.
template <void (*kPixels)(__m128i, __m128i, __m128i, __m128i, uint8_t*), unsigned kBytes>
MKI_SSSE3 inline void WriteChannelRow(const uint8_t (*channels)[16], const uint8_t* packed,
                                      uint8_t* out) {
  const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[0]));
  const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[1]));
  const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[2]));
  for (unsigned x = 0; x < 320; x += 16) {
    __m128i first, second;
    Indexes(packed + x, &first, &second);
    kPixels(first, c0, c1, c2, out + 2 * kBytes * x);
    kPixels(second, c0, c1, c2, out + 2 * kBytes * x + 16 * kBytes);
  }
}

}  // namespace

MKI_SSSE3 MKI_REALIGN void WriteFourChannelRowSsse3(const uint8_t (*channels)[16],
                                                    const uint8_t* packed, uint8_t* out) {
  WriteChannelRow<FourChannels, 4>(channels, packed, out);
}

MKI_SSSE3 MKI_REALIGN void WriteThreeChannelRowSsse3(const uint8_t (*channels)[16],
                                                     const uint8_t* packed, uint8_t* out) {
  WriteChannelRow<ThreeChannels, 3>(channels, packed, out);
}

#if MKI_AVX_KERNELS

#define MKI_ROWS_AVX2 __attribute__((target("avx2")))

namespace {

// Thirty-two pixels, 128 bytes: the same in both halves of 256-bit
// registers, pixels 0 to 15 in the low half and 16 to 31 in the high one,
// put back in order by the lane permutes before the stores.
MKI_ROWS_AVX2 inline void FourChannelsAvx2(__m256i indexes, __m256i c0, __m256i c1, __m256i c2,
                                           uint8_t* out) {
  const __m256i first = _mm256_shuffle_epi8(c0, indexes);
  const __m256i second = _mm256_shuffle_epi8(c1, indexes);
  const __m256i third = _mm256_shuffle_epi8(c2, indexes);
  const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i low01 = _mm256_unpacklo_epi8(first, second);
  const __m256i high01 = _mm256_unpackhi_epi8(first, second);
  const __m256i low23 = _mm256_unpacklo_epi8(third, opaque);
  const __m256i high23 = _mm256_unpackhi_epi8(third, opaque);
  const __m256i pixels_0_3 = _mm256_unpacklo_epi16(low01, low23);    // and 16 to 19
  const __m256i pixels_4_7 = _mm256_unpackhi_epi16(low01, low23);    // and 20 to 23
  const __m256i pixels_8_11 = _mm256_unpacklo_epi16(high01, high23);  // and 24 to 27
  const __m256i pixels_12_15 = _mm256_unpackhi_epi16(high01, high23);  // and 28 to 31
  __m256i* to = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(to, _mm256_permute2x128_si256(pixels_0_3, pixels_4_7, 0x20));
  _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(pixels_8_11, pixels_12_15, 0x20));
  _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(pixels_0_3, pixels_4_7, 0x31));
  _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(pixels_8_11, pixels_12_15, 0x31));
}

MKI_ROWS_AVX2 inline __m256i Broadcast16(const uint8_t* bytes) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// Each half's indexes moved to where channel `channel` of their pixels goes.
MKI_ROWS_AVX2 inline __m256i Moved(__m256i indexes, unsigned channel) {
  return _mm256_shuffle_epi8(indexes, Broadcast16(kThreeChannels.rotation[channel]));
}

// Thirty-two pixels, 96 bytes: each half makes 48 bytes by the moves and
// byte blends above, and lane permutes put the six 16-byte pieces in order.
MKI_ROWS_AVX2 inline void ThreeChannelsAvx2(__m256i indexes, __m256i c0, __m256i c1, __m256i c2,
                                            uint8_t* out) {
  const __m256i first = _mm256_shuffle_epi8(c0, Moved(indexes, 0));
  const __m256i second = _mm256_shuffle_epi8(c1, Moved(indexes, 1));
  const __m256i third = _mm256_shuffle_epi8(c2, Moved(indexes, 2));
  __m256i pieces[3];
  for (unsigned store = 0; store < 3; ++store) {
    pieces[store] = _mm256_blendv_epi8(
        _mm256_blendv_epi8(first, second, Broadcast16(kThreeChannels.second[store])), third,
        Broadcast16(kThreeChannels.third[store]));
  }
  __m256i* to = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(to, _mm256_permute2x128_si256(pieces[0], pieces[1], 0x20));
  _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(pieces[2], pieces[0], 0x30));
  _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(pieces[1], pieces[2], 0x31));
}

MKI_ROWS_AVX2 inline __m256i Channel(const uint8_t* channel) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel)));
}

// A row of channel pixels, 32 pixels of kBytes bytes each per step.
template <void (*kPixels)(__m256i, __m256i, __m256i, __m256i, uint8_t*), unsigned kBytes>
MKI_ROWS_AVX2 inline void WriteChannelRowAvx2(const uint8_t (*channels)[16],
                                              const uint8_t* packed, uint8_t* out) {
  const __m256i c0 = Channel(channels[0]), c1 = Channel(channels[1]), c2 = Channel(channels[2]);
  const __m256i nibbles = _mm256_set1_epi8(0x0F);
  for (unsigned x = 0; x < 320; x += 16) {
    // Each pair byte zero-extended into a 16-bit lane, pairs 0-7 in the low
    // half: its high nibble moved down and its low one up a byte give the
    // two indexes in place, by shifts rather than byte shuffles, which the
    // lookups and interleaves below keep busy.
    const __m256i pairs =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + x)));
    const __m256i indexes = _mm256_and_si256(
        _mm256_or_si256(_mm256_srli_epi16(pairs, 4), _mm256_slli_epi16(pairs, 8)), nibbles);
    kPixels(indexes, c0, c1, c2, out + 2 * kBytes * x);
  }
}

}  // namespace

MKI_ROWS_AVX2 MKI_REALIGN void WriteFourChannelRowAvx2(const uint8_t (*channels)[16],
                                                       const uint8_t* packed, uint8_t* out) {
  WriteChannelRowAvx2<FourChannelsAvx2, 4>(channels, packed, out);
}

MKI_ROWS_AVX2 MKI_REALIGN void WriteThreeChannelRowAvx2(const uint8_t (*channels)[16],
                                                        const uint8_t* packed, uint8_t* out) {
  WriteChannelRowAvx2<ThreeChannelsAvx2, 3>(channels, packed, out);
}

#endif  // MKI_AVX_KERNELS

}  // namespace maki

#endif  // MKI_SSSE3_KERNELS
