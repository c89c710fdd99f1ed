#include "converter/json_text.h"

#include <cstdio>

#include "converter/utf8.h"

namespace mki_tool {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], its value in
// `point`; 0 when there is none.
size_t SequenceAt(const std::string& text, size_t i, uint32_t* point) {
  return Utf8SequenceLength(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i,
                            point);
}

// Characters that show nothing yet change what is shown, or look like a
// blank where there is none: the bidirectional embeddings, overrides and
// isolates (which can make "gpj.exe" read as "exe.jpg"), the zero-width
// ones, the separators that break a line, every other format character
// (the tag characters among them), and the default-ignorable ones such as
// the Hangul fillers and the variation selectors. The table is made from
// Unicode's data files by tools/invisible_characters.py.
bool IsInvisibleFormat(uint32_t point) {
  static const struct {
    uint32_t first, last;
  } kRanges[] = {
#include "converter/invisible_characters.inc"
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
      uint32_t point = 0;
      const size_t length = SequenceAt(text, i, &point);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else if (IsInvisibleFormat(point)) {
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
    uint32_t point = 0;
    const size_t length = SequenceAt(text, i, &point);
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
    uint32_t point = 0;
    const size_t length = SequenceAt(text, i, &point);
    if (c == '\\') {
      out += "\\\\";
    } else if (length == 0 || c < 0x20 || c == 0x7F) {
      escape(c);
    } else if ((point >= 0x80 && point <= 0x9F) || IsInvisibleFormat(point)) {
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
    ++i;
  }
  return out;
}

JsonObject& JsonObject::AddRaw(const char* key, const std::string& json) {
  if (!fields_.empty()) fields_ += ", ";
  fields_ += JsonString(key) + ": " + json;
  return *this;
}

JsonObject& JsonObject::Add(const char* key, const std::string& value) {
  return AddRaw(key, JsonString(value));
}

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
