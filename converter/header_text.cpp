#include "converter/header_text.h"

#include <cstdio>
#include <cstring>

#include "maki/maki.h"
#include "converter/utf8.h"

namespace mki_tool {
namespace {

// Characters that Shift_JIS converters write as another character's bytes,
// and the character a reader then shows: libmaki refuses them like any
// other it cannot keep, and the message says what they would have become.
const struct {
  uint32_t code_point;
  const char* shown;
} kLookAlikes[] = {
    {0x00A2, "\uffe0"}, {0x00A3, "\uffe1"}, {0x00A5, "\\"},     {0x00AC, "\uffe2"},
    {0x2014, "\u2015"}, {0x2016, "\u2225"}, {0x203E, "~"},        {0x2212, "\uff0d"},
    {0x301C, "\uff5e"},
};

const char* LookAlikeOf(uint32_t code_point) {
  for (const auto& look_alike : kLookAlikes) {
    if (look_alike.code_point == code_point) return look_alike.shown;
  }
  return nullptr;
}

std::string CodeName(uint32_t code_point) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", code_point);
  return code;
}

}  // namespace

std::string HeaderTextToUtf8(const uint8_t* bytes, size_t size) {
  char utf8[MAKI_TEXT_UTF8_BYTES];
  const size_t length = maki_text_to_utf8(bytes, size, utf8, sizeof utf8);
  // A header text always fits; a longer byte string is cut at a character.
  return std::string(utf8, length < sizeof utf8 ? length : std::strlen(utf8));
}

EncodedHeaderText Utf8ToHeaderText(const std::string& text, size_t limit) {
  EncodedHeaderText result;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  // Character by character through libmaki, so a refusal can name the
  // character: each is stored only if every door reads it back as it is.
  std::string bytes;
  size_t index = 0;
  for (size_t i = 0; i < text.size(); ++index) {
    uint32_t code_point = 0;
    const size_t length = Utf8SequenceLength(s + i, text.size() - i, &code_point);
    if (length == 0) {
      result.error = "the text is not UTF-8 (byte " + std::to_string(i + 1) + ")";
      return result;
    }
    const std::string character = text.substr(i, length);
    uint8_t stored[MAKI_TEXT_BYTES];
    size_t stored_length = 0;
    if (maki_text_from_utf8(character.data(), character.size(), stored, &stored_length, 0) !=
        MAKI_OK) {
      const std::string where = "\"" + character + "\" (" + CodeName(code_point) +
                                ", character " + std::to_string(index + 1) + ")";
      const char* shown = LookAlikeOf(code_point);
      result.error = shown == nullptr
                         ? "the text cannot be written in Shift_JIS: " + where
                         : "the text cannot be kept in Shift_JIS: " + where +
                               " would come back as \"" + shown + "\"";
      return result;
    }
    bytes.append(reinterpret_cast<const char*>(stored), stored_length);
    i += length;
  }
  if (bytes.size() > limit) {
    result.error = "the text takes " + std::to_string(bytes.size()) +
                   " bytes in Shift_JIS; the header holds " + std::to_string(limit);
    return result;
  }
  result.bytes = bytes;
  return result;
}

}  // namespace mki_tool
