// The JSON lines of `mki info --json`.
#include <gtest/gtest.h>

#include "converter/json_text.h"

namespace {

using mki_tool::JsonObject;
using mki_tool::JsonString;

TEST(JsonString, EscapesWhatJsonRequires) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\x1A", "\"C:\\\\x1A\""},
      {"tab\there\nnl", "\"tab\\u0009here\\u000anl\""},
      {"\x7f", "\"\\u007f\""},
      {"猫のチェルシー", "\"猫のチェルシー\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(JsonString, ReplacesBytesThatAreNotUtf8) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
      {"\x83\x65", "\"\xef\xbf\xbd" "e\""},  // Shift_JIS bytes in a file name
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"\xe3\x81", "\"\xef\xbf\xbd\xef\xbf\xbd\""},  // cut short at the end
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json);
}

TEST(IsUtf8, WholeTextMustBeWellFormed) {
  const struct {
    const char* text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"猫.mki", true},
      {"\x83\x4c.mki", false},
      {"a\xe3\x81", false},
      // Each length's smallest value, and the one below it in that length:
      // an overlong form, which would hide a character from a check.
      {"\xc2\x80", true},
      {"\xc1\xbf", false},
      {"\xe0\xa0\x80", true},
      {"\xe0\x9f\xbf", false},
      {"\xf0\x90\x80\x80", true},
      {"\xf0\x8f\xbf\xbf", false},
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF, the last
      {"\xf4\x90\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mki_tool::IsUtf8(c.text), c.utf8) << c.text;
}

// Names reach a terminal harmless and readable.
TEST(Printable, EscapesControlsAndStrayBytes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain/名前.mki", "plain/名前.mki"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"bell\a\r\n", "bell\\x07\\x0D\\x0A"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xc2\x9b", "c1 \\xC2\\x9B"},  // U+009B, the one-byte escape introducer
      {"c1 ends \xc2\x80 \xc2\x9f", "c1 ends \\xC2\\x80 \\xC2\\x9F"},  // U+0080, U+009F
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      {"sjis \x83\x4c", "sjis \\x83L"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(mki_tool::Printable(c.text), c.shown) << c.text;
}

// Characters that show nothing but reorder or hide what follows: escaped
// byte by byte like the controls, in both ends of each range; their
// neighbours are ordinary characters and stay.
TEST(Printable, EscapesInvisibleFormatCharacters) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"gpj\u202e.exe", "gpj\\xE2\\x80\\xAE.exe"},       // right-to-left override
      {"\u202a\u2066\u2069", "\\xE2\\x80\\xAA\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
      {"zero\u200bwidth\u200f", "zero\\xE2\\x80\\x8Bwidth\\xE2\\x80\\x8F"},
      {"line\u2028sep", "line\\xE2\\x80\\xA8sep"},
      {"\ufeffbom", "\\xEF\\xBB\\xBFbom"},
      {"tag\U000E0041", "tag\\xF3\\xA0\\x81\\x81"},
      {"dash\u2010\u2027\u2030", "dash\u2010\u2027\u2030"},  // visible, just outside
      // Unassigned, yet default-ignorable (it would show as nothing): escaped.
      {"\u2065\u2070", "\\xE2\\x81\\xA5\u2070"},
  };
  for (const auto& c : cases) EXPECT_EQ(mki_tool::Printable(c.text), c.shown) << c.text;
}

TEST(JsonString, EscapesInvisibleFormatCharacters) {
  EXPECT_EQ(JsonString("a\u202eb"), "\"a\\u202eb\"");
  EXPECT_EQ(JsonString("\u2069"), "\"\\u2069\"");
  EXPECT_EQ(JsonString("\U000E0041"), "\"\\udb40\\udc41\"");  // a surrogate pair
}

TEST(JsonObject, KeepsOrderAndTypes) {
  JsonObject object;
  object.Add("file", "a.mki").Add("maki", true).Add("width", 640).Add("bytes", int64_t{5000000000});
  object.Add("complete", false);
  EXPECT_EQ(object.str(),
            "{\"file\": \"a.mki\", \"maki\": true, \"width\": 640, \"bytes\": 5000000000, "
            "\"complete\": false}");
  EXPECT_EQ(JsonObject().str(), "{}");
}

}  // namespace
