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

// maki_text_from_utf8: the other way through the same table, keeping only
// what reads back as it was given.
namespace {

constexpr uint8_t kFirstLead = 0x81;
constexpr size_t kLeadCount = 60;

// The byte of a lead row in kPairs.
uint8_t LeadByte(size_t row) { return static_cast<uint8_t>(row < 31 ? kFirstLead + row : 0xE0 + row - 31); }
uint8_t TrailByte(size_t column) {
  return static_cast<uint8_t>(column < 63 ? 0x40 + column : 0x80 + column - 63);
}

// Where a character has two or three pairs, Windows writes the first in
// code order, save that the NEC-selected IBM extensions (leads 0xED and
// 0xEE) give way to IBM's own (0xFA to 0xFC): those rows are searched last.
bool Searched(size_t row, bool second_round) {
  const uint8_t lead = LeadByte(row);
  return (lead == 0xED || lead == 0xEE) == second_round;
}

// The one or two bytes that read back as `code_point`, or 0.
size_t Encode(uint32_t code_point, uint8_t* bytes) {
  // Zero would end the text; the user-defined pairs (private use) mean
  // something else on every machine.
  if (code_point == 0 || (code_point >= 0xE000 && code_point <= 0xF8FF)) return 0;
  if (code_point > 0xFFFF) return 0;
  for (size_t byte = 1; byte < 256; ++byte) {
    if (kSingleBytes[byte] == code_point && LeadIndex(static_cast<uint8_t>(byte)) < 0) {
      bytes[0] = static_cast<uint8_t>(byte);
      return 1;
    }
  }
  for (int round = 0; round < 2; ++round) {
    const bool second_round = round == 1;
    for (size_t row = 0; row < kLeadCount; ++row) {
      if (!Searched(row, second_round)) continue;
      for (size_t column = 0; column < kTrailCount; ++column) {
        if (kPairs[row * kTrailCount + column] == code_point) {
          bytes[0] = LeadByte(row);
          bytes[1] = TrailByte(column);
          return 2;
        }
      }
    }
  }
  return 0;
}

// The code point of the UTF-8 sequence at `s` and its length, or 0 for
// bytes that are not UTF-8 (overlong forms, surrogates, past U+10FFFF, cut).
size_t DecodeUtf8(const uint8_t* s, size_t left, uint32_t* code_point) {
  const uint8_t first = s[0];
  if (first < 0x80) {
    *code_point = first;
    return 1;
  }
  size_t length;
  uint32_t value, least;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, value = first & 0x1F, least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, value = first & 0x0F, least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, value = first & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[k] & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

}  // namespace

maki_status maki_text_from_utf8(const char* utf8, size_t utf8_length, uint8_t out[MAKI_TEXT_BYTES],
                                size_t* text_length, unsigned flags) {
  if ((utf8 == nullptr && utf8_length != 0) || out == nullptr || text_length == nullptr ||
      (flags & ~MAKI_TEXT_PREFIX) != 0) {
    return MAKI_BAD_ARGUMENT;
  }
  const bool prefix = (flags & MAKI_TEXT_PREFIX) != 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
  uint8_t stored[MAKI_TEXT_BYTES] = {};
  size_t length = 0;
  for (size_t i = 0; i < utf8_length;) {
    if (length == MAKI_TEXT_BYTES) {
      if (prefix) break;
      return MAKI_TEXT_TOO_LONG;
    }
    uint32_t code_point = 0;
    const size_t taken = DecodeUtf8(s + i, utf8_length - i, &code_point);
    if (taken == 0) return MAKI_TEXT_NOT_UTF8;
    uint8_t bytes[2];
    const size_t count = Encode(code_point, bytes);
    if (count == 0) return MAKI_TEXT_UNREPRESENTABLE;
    if (length + count > MAKI_TEXT_BYTES) {
      if (prefix) break;
      return MAKI_TEXT_TOO_LONG;
    }
    std::memcpy(stored + length, bytes, count);
    length += count;
    i += taken;
  }
  std::memcpy(out, stored, MAKI_TEXT_BYTES);
  *text_length = length;
  return MAKI_OK;
}
