// Just enough JSON for `mki info --json`: one flat object per line.
#pragma once

#include <cstdint>
#include <string>

namespace mki_tool {

// `text` as a quoted JSON string. Bytes that are not UTF-8 (a file name can
// hold any) become U+FFFD, so the line always parses; keep such a text's
// bytes beside it (see IsUtf8). Invisible format characters are written as
// \uXXXX escapes, the same string to a parser, harmless on a terminal.
std::string JsonString(const std::string& text);

// True when `text` is well-formed UTF-8 throughout.
bool IsUtf8(const std::string& text);

// For a terminal or a log: `text` with every control character (C0, DEL,
// C1), every invisible format character (bidirectional controls such as
// U+202E, zero-width characters, U+2028, tags) and every byte that is not
// UTF-8 written \xNN byte by byte, and a backslash written \\, so that a
// name cannot move the cursor, recolour the screen or read backwards, and
// the escapes stay unambiguous.
std::string Printable(const std::string& text);

// Builds `{"key": value, ...}` in the order the fields are added.
class JsonObject {
 public:
  JsonObject& Add(const char* key, const std::string& value);
  JsonObject& Add(const char* key, const char* value);
  JsonObject& Add(const char* key, int64_t value);
  JsonObject& Add(const char* key, int value) { return Add(key, static_cast<int64_t>(value)); }
  JsonObject& Add(const char* key, bool value);
  std::string str() const { return "{" + fields_ + "}"; }

 private:
  JsonObject& AddRaw(const char* key, const std::string& json);
  std::string fields_;
};

}  // namespace mki_tool
