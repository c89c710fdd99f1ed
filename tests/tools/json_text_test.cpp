// The JSON lines of `mki info --json`.
#include <gtest/gtest.h>

#include "tools/mki/json_text.h"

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

// Each offending byte becomes its own U+FFFD, the bytes EF BF BD: the three-byte surrogate gives
// three, while 0x65 after 0x83 survives as the letter e.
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

// The string literal must come out quoted, not as true, and 5000000000 does not fit in 32 bits.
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
