// maki_text_to_utf8 against this system's CP932 (iconv) over every one- and
// two-byte code, its bad-byte policy case by case, and its buffer rules.
#ifdef MKI_SYSTEM_CP932
#include <iconv.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maki/maki.h"

namespace {

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

std::string Convert(const std::string& bytes) {
  std::vector<char> out(MAKI_TEXT_UTF8_BYTES);
  const size_t needed = maki_text_to_utf8(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size(), out.data(), out.size());
  EXPECT_LT(needed, out.size());
  return std::string(out.data());
}

#ifdef MKI_SYSTEM_CP932
// The system's converter, asked one character at a time.
class SystemCp932 {
 public:
  SystemCp932() : cd_(iconv_open("UTF-8", "CP932")) {}
  ~SystemCp932() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The UTF-8 of `bytes` when they are exactly one character, else "".
  std::string One(const std::string& bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* at = out;
    size_t out_left = sizeof out;
    if (iconv(cd_, &in, &in_left, &at, &out_left) == static_cast<size_t>(-1) || in_left != 0) {
      return "";
    }
    const std::string utf8(out, at);
    // One character: one lead byte, the rest continuation bytes.
    for (size_t i = 1; i < utf8.size(); ++i) {
      if ((static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80) return "";
    }
    return utf8;
  }

 private:
  iconv_t cd_;
};

bool Trails(uint8_t byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC); }

// What the documented policy makes of two bytes, the characters coming
// from the system: the pair when it is a character, else the first byte as
// a character or U+FFFD, then the second byte read alone unless a refused
// pair took it (a trail byte past ASCII).
std::string Want(SystemCp932& system, uint8_t first, uint8_t second) {
  const std::string pair = system.One(std::string{char(first), char(second)});
  if (!pair.empty() && system.One(std::string(1, char(first))).empty()) return pair;
  const std::string alone = system.One(std::string(1, char(first)));
  if (!alone.empty()) {
    const std::string next = system.One(std::string(1, char(second)));
    return alone + (next.empty() ? kBad : next);
  }
  const bool leads = (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC);
  if (leads && Trails(second) && second >= 0x80) return kBad;
  const std::string next = system.One(std::string(1, char(second)));
  // A second byte that leads a pair stands at the end of the text here.
  return kBad + (next.empty() ? kBad : next);
}

TEST(MakiHeaderText, EveryOneAndTwoByteCodeAsTheSystemsCp932) {
  SystemCp932 system;
  ASSERT_TRUE(system.ok()) << "no CP932 in this system's iconv";
  size_t characters = 0;
  for (int byte = 1; byte < 256; ++byte) {
    const std::string want = system.One(std::string(1, char(byte)));
    ASSERT_EQ(Convert(std::string(1, char(byte))), want.empty() ? kBad : want) << "byte " << byte;
    for (int second = 1; second < 256; ++second) {
      const std::string bytes{char(byte), char(second)};
      if (!system.One(bytes).empty()) ++characters;
      ASSERT_EQ(Convert(bytes), Want(system, byte, second)) << "bytes " << byte << ", " << second;
    }
  }
  // The table is not empty by accident: code page 932 has about 7,900 pairs.
  EXPECT_GT(characters, 7000u);
}

#endif  // MKI_SYSTEM_CP932

TEST(MakiHeaderText, BadBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"ASCII and half-width katakana", "A\\~\xB1\xDF", "A\\~\xEF\xBD\xB1\xEF\xBE\x9F"},
      {"a pair, NEC's and IBM's rows, user-defined", "\x82\xA0\x87\x40\xFA\x40\xF0\x40",
       "\xE3\x81\x82\xE2\x91\xA0\xE2\x85\xB0\xEE\x80\x80"},
      {"bytes that start nothing", "\x80\xA0\xFD\xFE\xFF", kBad + kBad + kBad + kBad + kBad},
      {"a lead byte at the end", "ab\x82", "ab" + kBad},
      {"a lead byte before a space", "\x82 x", kBad + " x"},
      {"a lead byte before a byte that cannot follow it", "\x82\xFD", kBad + kBad},
      {"an unknown pair ending in ASCII", "\x85\x40" "b", kBad + "@b"},
      {"an unknown pair ending past ASCII", "\xEB\x9F" "c", kBad + "c"},
      {"the text ends at its first zero", std::string("ab\0cd", 5), "ab"},
      {"control characters pass through", "\t\x1B", "\t\x1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Convert(c.bytes), c.want);
  }
}

TEST(MakiHeaderText, WholeCharactersIntoTheBufferAndTheFullLength) {
  const uint8_t text[] = {'a', 0x82, 0xA0, 'b'};  // "a", U+3042, "b": 5 bytes of UTF-8
  char out[8];
  EXPECT_EQ(maki_text_to_utf8(text, sizeof text, nullptr, 0), 5u);
  for (const auto& [size, want] : std::vector<std::pair<size_t, std::string>>{
           {1, ""}, {2, "a"}, {4, "a"}, {5, "a\xE3\x81\x82"}, {6, "a\xE3\x81\x82" "b"}}) {
    SCOPED_TRACE(size);
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(maki_text_to_utf8(text, sizeof text, out, size), 5u);
    EXPECT_EQ(std::string(out), want);
    EXPECT_EQ(out[size], 'X');  // nothing past out_size
  }
  // The longest header text: 23 bytes, each its own U+FFFD.
  const std::vector<uint8_t> worst(MAKI_TEXT_BYTES, 0xFF);
  std::vector<char> longest(MAKI_TEXT_UTF8_BYTES);
  EXPECT_EQ(maki_text_to_utf8(worst.data(), worst.size(), longest.data(), longest.size()),
            MAKI_TEXT_UTF8_BYTES - 1u);
  EXPECT_EQ(std::string(longest.data()).size(), MAKI_TEXT_UTF8_BYTES - 1u);
  EXPECT_EQ(maki_text_to_utf8(nullptr, 5, out, sizeof out), 0u);
  EXPECT_EQ(out[0], '\0');
}

}  // namespace
