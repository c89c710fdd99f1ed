// maki_text_to_utf8: the header's code page 932 text in UTF-8, from the
// committed table (maki/cp932_table.inc), so that every front end shows the
// same characters whatever converters its platform has.
#include <cstdint>
#include <cstring>

#include "maki/maki.h"

namespace {

#include "maki/cp932_table.inc"

constexpr uint32_t kReplacement = 0xFFFD;
constexpr size_t kTrailCount = 188;

// The lead's row in kPairs, or -1 when the byte leads no pair.
int LeadIndex(uint8_t byte) {
  if (byte >= 0x81 && byte <= 0x9F) return byte - 0x81;
  if (byte >= 0xE0 && byte <= 0xFC) return byte - 0xE0 + 31;
  return -1;
}

// The trail's column in kPairs, or -1 when the byte cannot end a pair.
int TrailIndex(uint8_t byte) {
  if (byte >= 0x40 && byte <= 0x7E) return byte - 0x40;
  if (byte >= 0x80 && byte <= 0xFC) return byte - 0x80 + 63;
  return -1;
}

// The UTF-8 form of a BMP code point: 1 to 3 bytes into `utf8`.
size_t Utf8(uint32_t code_point, char* utf8) {
  if (code_point < 0x80) {
    utf8[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    utf8[0] = static_cast<char>(0xC0 | (code_point >> 6));
    utf8[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  utf8[0] = static_cast<char>(0xE0 | (code_point >> 12));
  utf8[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  utf8[2] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 3;
}

// The character at text[i] and how many bytes it takes (the policy of
// maki.h: one U+FFFD for each byte or pair that has no character).
uint32_t NextCharacter(const uint8_t* text, size_t length, size_t i, size_t* taken) {
  const uint8_t byte = text[i];
  *taken = 1;
  const int lead = LeadIndex(byte);
  if (lead < 0) return kSingleBytes[byte] != 0 ? kSingleBytes[byte] : kReplacement;
  const int trail = i + 1 < length ? TrailIndex(text[i + 1]) : -1;
  if (trail < 0) return kReplacement;  // the next byte is read afresh
  const uint32_t pair = kPairs[static_cast<size_t>(lead) * kTrailCount + trail];
  // An unknown pair whose second byte is ASCII gives that byte back, as
  // browsers' decoders do, so a stray lead byte cannot swallow a letter.
  if (pair == 0 && text[i + 1] < 0x80) return kReplacement;
  *taken = 2;
  return pair != 0 ? pair : kReplacement;
}

}  // namespace

size_t maki_text_to_utf8(const uint8_t* text, size_t length, char* out, size_t out_size) {
  if (text == nullptr) length = 0;
  size_t needed = 0;
  size_t written = 0;
  bool full = out == nullptr || out_size == 0;
  for (size_t i = 0; i < length && text[i] != 0;) {
    size_t taken = 0;
    char utf8[3];
    const size_t bytes = Utf8(NextCharacter(text, length, i, &taken), utf8);
    i += taken;
    // Whole characters only, and room left for the terminator: the first
    // character that does not fit ends the copy.
    full = full || written + bytes >= out_size;
    if (!full) {
      std::memcpy(out + written, utf8, bytes);
      written += bytes;
    }
    needed += bytes;
  }
  if (out != nullptr && out_size > 0) out[written] = '\0';
  return needed;
}
