// Header text from UTF-8 to Shift_JIS (code page 932) and back as libmaki
// reads it; the reading alone is tested with the library.
#include <gtest/gtest.h>

#include <string>

#include "converter/header_text.h"

namespace {

using mki_tool::HeaderTextToUtf8;
using mki_tool::Utf8ToHeaderText;

struct StoredCase {
  const char* name;
  std::string text;
  std::string bytes;         // when stored
  const char* error_part;    // when refused: a part of the message
};

class HeaderTextStored : public ::testing::TestWithParam<StoredCase> {};

TEST_P(HeaderTextStored, InShiftJis) {
  const StoredCase& c = GetParam();
  const auto stored = Utf8ToHeaderText(c.text, 23);
  if (c.error_part == nullptr) {
    ASSERT_TRUE(stored.ok()) << stored.error;
    EXPECT_EQ(stored.bytes, c.bytes);
    // What is stored shows again as what was given (no escapes involved).
    EXPECT_EQ(HeaderTextToUtf8(reinterpret_cast<const uint8_t*>(stored.bytes.data()),
                               stored.bytes.size()),
              c.text);
  } else {
    EXPECT_FALSE(stored.ok());
    EXPECT_TRUE(stored.bytes.empty());
    EXPECT_NE(stored.error.find(c.error_part), std::string::npos) << stored.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderTextStored,
    ::testing::Values(
        StoredCase{"Ascii", "MAKI picture", "MAKI picture", nullptr},
        StoredCase{"Japanese", "テスト画像", "\x83\x65\x83\x58\x83\x67\x89\xe6\x91\x9c", nullptr},
        StoredCase{"Empty", "", "", nullptr},
        StoredCase{"Exactly23Bytes", "12345678901234567890123", "12345678901234567890123", nullptr},
        StoredCase{"ElevenFullWidthAndOne", "あいうえおかきくけこさ1",
                   "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf"
                   "\x82\xb1\x82\xb3" "1",
                   nullptr},
        StoredCase{"24Bytes", "123456789012345678901234", "", "takes 24 bytes"},
        StoredCase{"TwelveFullWidth", "あいうえおかきくけこさし", "", "takes 24 bytes"},
        StoredCase{"Hangul", "ab한", "", "cannot be written in Shift_JIS: \"한\" (U+D55C, character 3)"},
        StoredCase{"Emoji", "\xf0\x9f\x98\x80", "", "U+1F600"},
        // A user-defined pair means something else on every machine.
        StoredCase{"PrivateUse", "\ue000", "", "cannot be written in Shift_JIS: \"\ue000\" (U+E000, character 1)"},
        StoredCase{"NotUtf8", "ab\xff", "", "not UTF-8 (byte 3)"},
        // Characters code page 932 stores as another one's bytes: they
        // would come back changed, so they are refused by name.
        StoredCase{"YenSign", "5\u00a5", "", "cannot be kept in Shift_JIS: \"\u00a5\" (U+00A5, character 2) would come back as \"\\\""},
        StoredCase{"Overline", "\u203e", "", "\"\u203e\" (U+203E, character 1) would come back as \"~\""},
        StoredCase{"MinusSign", "\u2212", "", "(U+2212, character 1) would come back as \"\uff0d\""},
        StoredCase{"WaveDash", "\u301c", "", "(U+301C, character 1) would come back as \"\uff5e\""},
        StoredCase{"DoubleVerticalLine", "\u2016", "", "(U+2016, character 1) would come back"},
        StoredCase{"CentSign", "\u00a2", "", "(U+00A2, character 1) would come back as \"\uffe0\""},
        StoredCase{"FullWidthFormsAreKept", "\uff0d\uff5e\uffe0\u2225", "\x81\x7c\x81\x60\x81\x91\x81\x61", nullptr},
        StoredCase{"Overlong", "\xc0\xaf", "", "not UTF-8"},
        StoredCase{"CutSequence", "\xe3\x81", "", "not UTF-8"}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

}  // namespace
