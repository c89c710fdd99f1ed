// The 23-byte text of a MAKI v1 header, in Shift_JIS (Windows code page 932),
// to and from the UTF-8 that mki reads and prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mki_tool {

// The text as the host sees it (up to the first zero byte) in UTF-8, as
// libmaki reads it (maki_text_to_utf8): U+FFFD for bytes with no character,
// control characters as they are (Printable makes a text safe for a
// terminal).
std::string HeaderTextToUtf8(const uint8_t* bytes, size_t size);

struct EncodedHeaderText {
  std::string bytes;  // Shift_JIS, at most `limit` bytes
  std::string error;  // empty when the text can be stored
  bool ok() const { return error.empty(); }
};

// The UTF-8 `text` in Shift_JIS as libmaki stores it (maki_text_from_utf8),
// or why it cannot be stored in `limit` bytes: not UTF-8, a character that
// would not read back as itself, or too long. Never cut.
EncodedHeaderText Utf8ToHeaderText(const std::string& text, size_t limit);

}  // namespace mki_tool
