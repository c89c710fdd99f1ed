// maki_text_from_utf8: a text is stored only if maki_text_to_utf8 reads it
// back exactly. Every character that this system's CP932 and the library's
// table disagree on, every character against the system's choice of bytes,
// and the length, prefix and argument rules.
#ifdef MKI_SYSTEM_CP932
#include <iconv.h>
#endif

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maki/maki.h"

namespace {

std::string Utf8(uint32_t code_point) {
  std::string s;
  if (code_point < 0x80) {
    s += char(code_point);
  } else if (code_point < 0x800) {
    s += char(0xC0 | (code_point >> 6));
    s += char(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    s += char(0xE0 | (code_point >> 12));
    s += char(0x80 | ((code_point >> 6) & 0x3F));
    s += char(0x80 | (code_point & 0x3F));
  } else {
    s += char(0xF0 | (code_point >> 18));
    s += char(0x80 | ((code_point >> 12) & 0x3F));
    s += char(0x80 | ((code_point >> 6) & 0x3F));
    s += char(0x80 | (code_point & 0x3F));
  }
  return s;
}

struct Stored {
  maki_status status;
  std::string bytes;  // the text's bytes, when stored
};

// The call, with the rules every answer keeps: on success zeros after the
// text and a text that reads back as the part of the input it took; on a
// refusal the caller's buffer and length untouched.
Stored Store(const std::string& utf8, unsigned flags = 0) {
  uint8_t out[MAKI_TEXT_BYTES + 1];
  std::memset(out, 0xAA, sizeof out);
  size_t length = 99;
  const maki_status status = maki_text_from_utf8(utf8.data(), utf8.size(), out, &length, flags);
  EXPECT_EQ(out[MAKI_TEXT_BYTES], 0xAA);
  if (status != MAKI_OK) {
    EXPECT_EQ(length, 99u);
    for (size_t i = 0; i < MAKI_TEXT_BYTES; ++i) EXPECT_EQ(out[i], 0xAA);
    return {status, ""};
  }
  EXPECT_LE(length, size_t{MAKI_TEXT_BYTES});
  for (size_t i = length; i < MAKI_TEXT_BYTES; ++i) EXPECT_EQ(out[i], 0);
  char back[MAKI_TEXT_UTF8_BYTES];
  maki_text_to_utf8(out, length, back, sizeof back);
  EXPECT_EQ(utf8.compare(0, std::strlen(back), back), 0) << "reads back as " << back;
  if (!(flags & MAKI_TEXT_PREFIX)) {
    EXPECT_EQ(std::string(back), utf8);
  }
  return {status, std::string(reinterpret_cast<const char*>(out), length)};
}

// The characters whose code page 932 bytes, as a converter writes them, read
// back as another character (the first nine are where this system's iconv
// goes one way and the table the other; Python's cp932 codec writes the
// rest), and the characters nothing may store.
const struct Disagreement {
  uint32_t code_point;
  const char* why;
} kDisagreements[] = {
    {0x00A2, "CENT SIGN: 0x8191 reads as U+FFE0"},
    {0x00A3, "POUND SIGN: 0x8192 reads as U+FFE1"},
    {0x00A5, "YEN SIGN: 0x5C reads as a backslash"},
    {0x00AC, "NOT SIGN: 0x81CA reads as U+FFE2"},
    {0x2014, "EM DASH: 0x815C reads as U+2015"},
    {0x2016, "DOUBLE VERTICAL LINE: 0x8161 reads as U+2225"},
    {0x203E, "OVERLINE: 0x7E reads as a tilde"},
    {0x2212, "MINUS SIGN: 0x817C reads as U+FF0D"},
    {0x301C, "WAVE DASH: 0x8160 reads as U+FF5E"},
    {0x0080, "a byte of its own for Python, none in the table"},
    {0x00A0, "likewise"},
    {0xF8F0, "Python's 0xA0, none in the table"},
    {0xF8F3, "Python's 0xFF"},
    {0xE000, "the first user-defined pair: private use"},
    {0xE757, "the last"},
    {0x0000, "the text would end there"},
    {0x1F600, "past the table"},
};
constexpr size_t kSystemDisagreements = 9;  // the first nine

TEST(MakiTextFromUtf8, EveryDisagreementIsRefused) {
  for (const Disagreement& d : kDisagreements) {
    SCOPED_TRACE(d.why);
    EXPECT_EQ(Store(Utf8(d.code_point)).status, MAKI_TEXT_UNREPRESENTABLE);
    EXPECT_EQ(Store("ok" + Utf8(d.code_point), MAKI_TEXT_PREFIX).status,
              MAKI_TEXT_UNREPRESENTABLE);
  }
}

#ifdef MKI_SYSTEM_CP932
// The system's bytes for one character, or "" when it has none.
std::string SystemBytes(iconv_t cd, uint32_t code_point) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string utf8 = Utf8(code_point);
  char out[8];
  char* in = utf8.data();
  size_t in_left = utf8.size();
  char* at = out;
  size_t out_left = sizeof out;
  if (iconv(cd, &in, &in_left, &at, &out_left) == static_cast<size_t>(-1) || in_left != 0) return "";
  return std::string(out, at);
}

std::string ReadBack(const std::string& bytes) {
  char back[MAKI_TEXT_UTF8_BYTES];
  maki_text_to_utf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back, sizeof back);
  return back;
}

// Where the system writes bytes that read back, the same bytes (of two
// pairs for one character, the one Windows writes); everything else is
// refused, and the system's bytes that read back as something else are
// exactly the disagreements listed above.
TEST(MakiTextFromUtf8, EveryCharacterAsTheSystemsCp932) {
  const iconv_t cd = iconv_open("CP932", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "no CP932 in this system's iconv";
  std::set<uint32_t> differing;
  size_t stored = 0;
  for (uint32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string system = SystemBytes(cd, c);
    const bool private_use = c >= 0xE000 && c <= 0xF8FF;
    const bool reads_back = !system.empty() && ReadBack(system) == Utf8(c);
    if (!system.empty() && !reads_back) differing.insert(c);
    const Stored ours = Store(Utf8(c));
    if (reads_back && !private_use) {
      ASSERT_EQ(ours.status, MAKI_OK) << std::hex << "U+" << c;
      ASSERT_EQ(ours.bytes, system) << std::hex << "U+" << c;
      ++stored;
    } else {
      ASSERT_EQ(ours.status, MAKI_TEXT_UNREPRESENTABLE) << std::hex << "U+" << c;
    }
  }
  iconv_close(cd);
  std::set<uint32_t> listed;
  for (size_t i = 0; i < kSystemDisagreements; ++i) listed.insert(kDisagreements[i].code_point);
  EXPECT_EQ(differing, listed);
  EXPECT_GT(stored, 7000u);
}
#endif  // MKI_SYSTEM_CP932

TEST(MakiTextFromUtf8, CharactersLengthsAndPrefixes) {
  const std::string a23(23, 'a'), a22(22, 'a');
  std::string kanji12;
  for (int i = 0; i < 12; ++i) kanji12 += "\xE7\x8C\xAB";  // 猫, 0x944C
  const std::string kanji11 = kanji12.substr(0, 33);
  const std::string wave = Utf8(0x301C);
  std::string stored11;
  for (int i = 0; i < 11; ++i) stored11 += "\x94\x4C";
  const struct Case {
    const char* what;
    std::string utf8;
    unsigned flags;
    maki_status want;
    std::string bytes;
  } cases[] = {
      {"nothing", "", 0, MAKI_OK, ""},
      {"ASCII, backslash and tilde as they are", "a\\~", 0, MAKI_OK, "a\\~"},
      {"kana, full and half width", "\xE3\x81\x82\xEF\xBD\xB1", 0, MAKI_OK, "\x82\xA0\xB1"},
      {"control characters", "\t\x1B", 0, MAKI_OK, "\t\x1B"},
      {"NEC's row for a circled one", "\xE2\x91\xA0", 0, MAKI_OK, "\x87\x40"},
      {"IBM's rows over NEC's selection: small roman one", "\xE2\x85\xB0", 0, MAKI_OK,
       "\xFA\x40"},
      {"IBM's rows over NEC's selection: a kanji", "\xE7\xBA\x8A", 0, MAKI_OK, "\xFA\x5C"},
      {"the symbol rows first: because", "\xE2\x88\xB5", 0, MAKI_OK, "\x81\xE6"},
      {"an embedded zero", std::string("a\0b", 3), 0, MAKI_TEXT_UNREPRESENTABLE, ""},
      {"an overlong zero", "\xC0\x80", 0, MAKI_TEXT_NOT_UTF8, ""},
      {"an overlong slash", "\xE0\x80\xAF", 0, MAKI_TEXT_NOT_UTF8, ""},
      {"a surrogate", "\xED\xA0\x80", 0, MAKI_TEXT_NOT_UTF8, ""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, MAKI_TEXT_NOT_UTF8, ""},
      {"a cut sequence", "a\xE3\x81", 0, MAKI_TEXT_NOT_UTF8, ""},
      {"a lone continuation byte", "\x80", 0, MAKI_TEXT_NOT_UTF8, ""},
      {"23 bytes", a23, 0, MAKI_OK, a23},
      {"24 bytes", a23 + "b", 0, MAKI_TEXT_TOO_LONG, ""},
      {"24 bytes, prefix", a23 + "b", MAKI_TEXT_PREFIX, MAKI_OK, a23},
      {"11 kanji and a letter", kanji11 + "b", 0, MAKI_OK,
       stored11 + "b"},
      {"12 kanji", kanji12, 0, MAKI_TEXT_TOO_LONG, ""},
      {"12 kanji, prefix: 11 whole", kanji12, MAKI_TEXT_PREFIX, MAKI_OK,
       stored11},
      {"a kanji over the last byte, prefix", a22 + "\xE7\x8C\xAB", MAKI_TEXT_PREFIX, MAKI_OK, a22},
      {"a kanji over the last byte", a22 + "\xE7\x8C\xAB", 0, MAKI_TEXT_TOO_LONG, ""},
      {"a refused character in the kept part, prefix", "ab" + wave + a23, MAKI_TEXT_PREFIX,
       MAKI_TEXT_UNREPRESENTABLE, ""},
      {"a refused character starting at the last byte, prefix", a22 + wave, MAKI_TEXT_PREFIX,
       MAKI_TEXT_UNREPRESENTABLE, ""},
      {"a refused character past the kept part, prefix", a23 + wave, MAKI_TEXT_PREFIX, MAKI_OK,
       a23},
      {"bad bytes past the kept part, prefix", a23 + "\xFF", MAKI_TEXT_PREFIX, MAKI_OK, a23},
      {"bad bytes past the 23 bytes", a23 + "\xFF", 0, MAKI_TEXT_TOO_LONG, ""},
      {"the first problem answers", wave + "\xFF", 0, MAKI_TEXT_UNREPRESENTABLE, ""},
      {"an unknown flag", "a", 2, MAKI_BAD_ARGUMENT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Stored got = Store(c.utf8, c.flags);
    EXPECT_EQ(got.status, c.want);
    EXPECT_EQ(got.bytes, c.bytes);
  }
}

TEST(MakiTextFromUtf8, NullPointers) {
  uint8_t out[MAKI_TEXT_BYTES];
  size_t length = 0;
  EXPECT_EQ(maki_text_from_utf8(nullptr, 0, out, &length, 0), MAKI_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(maki_text_from_utf8(nullptr, 1, out, &length, 0), MAKI_BAD_ARGUMENT);
  EXPECT_EQ(maki_text_from_utf8("a", 1, nullptr, &length, 0), MAKI_BAD_ARGUMENT);
  EXPECT_EQ(maki_text_from_utf8("a", 1, out, nullptr, 0), MAKI_BAD_ARGUMENT);
}

}  // namespace
