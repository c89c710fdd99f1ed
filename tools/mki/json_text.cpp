/*
 * Turns arbitrary bytes into text that can be shown or stored: JSON strings and object members,
 * and an escaped form for plain output. SequenceLength checks UTF-8 one sequence at a time and the
 * loops step by the length it returns, so CodePoint is reached only with a length from 1 to 4. A
 * malformed byte becomes a replacement character in JSON but keeps its value, in hex, in
 * Printable. The JsonObject::Add overloads end in AddRaw, which joins the members.
 */
#include "tools/mki/json_text.h"

#include <cstdio>

namespace mki_tool {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
size_t SequenceLength(const std::string& text, size_t i) {
  const uint8_t lead = static_cast<uint8_t>(text[i]);
  size_t length;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    // Bytes 80 to BF only continue a sequence, C0 and C1 could only start overlong forms, and F5
    // and up would pass U+10FFFF.
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text
  // counts as malformed.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  const uint8_t second = static_cast<uint8_t>(text[i + 1]);
  if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
  if (lead == 0xF0 && second < 0x90) return 0;  // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // past U+10FFFF
  return length;
}

// The code point of the well-formed sequence of `length` bytes at text[i].
uint32_t CodePoint(const std::string& text, size_t i, size_t length) {
  static const uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t point = static_cast<uint8_t>(text[i]) & kLeadBits[length];
  // Each continuation byte adds six bits: E2 80 8B gives 2, then 0x80, then 0x200B.
  for (size_t k = 1; k < length; ++k) point = (point << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
  return point;
}

// Characters that show nothing yet change what is shown: the bidirectional
// embeddings, overrides and isolates (which can make "gpj.exe" read as
// "exe.jpg"), the zero-width ones, the separators that break a line, and
// the other format characters, the tag characters among them.
bool IsInvisibleFormat(uint32_t point) {
  static const struct {
    uint32_t first, last;
  } kRanges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},
      {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
  };
  for (const auto& range : kRanges) {
    if (point >= range.first && point <= range.last) return true;
  }
  return false;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else {
      const size_t length = SequenceLength(text, i);
      if (length == 0) {
        // U+FFFD stands for one bad byte, not a whole run, so the scan resumes at the next byte,
        // which may start a good sequence.
        out += "\xEF\xBF\xBD";
        ++i;
      } else if (const uint32_t point = CodePoint(text, i, length); IsInvisibleFormat(point)) {
        char escape[16];
        if (point < 0x10000) {
          std::snprintf(escape, sizeof escape, "\\u%04x", point);
        } else {
          const uint32_t above = point - 0x10000;
          std::snprintf(escape, sizeof escape, "\\u%04x\\u%04x", 0xD800 + (above >> 10),
                        0xDC00 + (above & 0x3FF));
        }
        out += escape;
        i += length;
      } else {
        out.append(text, i, length);
        i += length;
      }
    }
  }
  return out + "\"";
}

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Printable(const std::string& text) {
  std::string out;
  auto escape = [&out](uint8_t byte) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    out += code;
  };
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    const size_t length = SequenceLength(text, i);
    // Doubled so that a backslash in the text cannot be confused with the start of an escape
    // written here.
    if (c == '\\') {
      out += "\\\\";
    } else if (length == 0 || c < 0x20 || c == 0x7F) {
      escape(c);
    } else if ((length == 2 && c == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0) ||
               IsInvisibleFormat(CodePoint(text, i, length))) {
      // U+0080 to U+009F, the C1 controls, and the invisible format
      // characters: every byte of the sequence.
      for (size_t k = 0; k < length; ++k) escape(static_cast<uint8_t>(text[i + k]));
      i += length;
      continue;
    } else {
      out.append(text, i, length);
      i += length;
      continue;
    }
    // Reached for single bytes only; length may be 0 here, so it cannot serve as the step.
    ++i;
  }
  return out;
}

JsonObject& JsonObject::AddRaw(const char* key, const std::string& json) {
  // The separator goes before each member but the first. `json` is inserted unchanged, so it must
  // already be valid JSON, and a repeated key is not noticed.
  if (!fields_.empty()) fields_ += ", ";
  fields_ += JsonString(key) + ": " + json;
  return *this;
}

JsonObject& JsonObject::Add(const char* key, const std::string& value) {
  return AddRaw(key, JsonString(value));
}

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// standard conversion and std::string a user-defined one. `value` must not be null.
JsonObject& JsonObject::Add(const char* key, const char* value) {
  return AddRaw(key, JsonString(value));
}

JsonObject& JsonObject::Add(const char* key, int64_t value) {
  return AddRaw(key, std::to_string(value));
}

JsonObject& JsonObject::Add(const char* key, bool value) {
  return AddRaw(key, value ? "true" : "false");
}

}  // namespace mki_tool
