/*
 * Checks that the UTF-16 entry points follow the same rules as their ANSI counterparts for plug-in
 * text, file names, memory input and header bytes. File tests write a picture to disk, convert its
 * UTF-8 path with a small local decoder and pass the result to the W functions. Blocks handed back
 * by a successful call belong to the test, which frees them before reusing the handles.
 */
#include <cstring>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "tests/common/stand_in_test.h"
#include "tests/common/temp_files.h"
#include "tests/common/tiny_maki.h"

namespace {

class UnicodeEntriesTest : public StandInTest {};

// The stand-in's UTF-16 file names are char16_t; the test spells the
// path in UTF-8 and converts it the simple way (no surrogates needed here).
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  // Input must be complete UTF-8 sequences of at most three bytes. For example E3 81 95 starts as
  // 3, becomes 0xC1 and then 0x3055, and i moves on by 3.
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    char32_t code;
    int extra;
    if (c < 0x80) { code = c; extra = 0; }
    else if ((c >> 5) == 6) { code = c & 0x1F; extra = 1; }
    else { code = c & 0x0F; extra = 2; }
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    out.push_back(static_cast<char16_t>(code));
    i += 1 + extra;
  }
  return out;
}

TEST_F(UnicodeEntriesTest, PluginInfoFollowsTheAnsiLengthRules) {
  // Lengths count char16_t units, not bytes, and want leaves out the closing zero. Index 3 with
  // length 10 therefore returns 9 and writes ten units. The explicit string sizes keep that zero
  // in the comparison.
  const struct {
    int index;
    int length;
    int want;
    std::u16string text;
  } cases[] = {
      {0, 0, 0, u""},
      {0, 2, 2, u"00"},
      {0, 4, 4, u"00IN"},
      {0, 5, 4, std::u16string(u"00IN\0", 5)},
      {3, 256, 10, std::u16string(u"MAKI(4bit)\0", 11)},
      {3, 10, 9, std::u16string(u"MAKI(4bit\0", 10)},
      {1, 1, 0, std::u16string(u"\0", 1)},
      {4, 256, 0, u""},
  };
  for (const auto& c : cases) {
    std::vector<char16_t> buffer(300, u'\x7f7f');
    EXPECT_EQ(GetPluginInfoW(c.index, buffer.data(), c.length), c.want)
        << c.index << " / " << c.length;
    EXPECT_EQ(std::u16string(buffer.data(), c.text.size()), c.text);
    // The filler must survive past the expected text, which catches a write beyond the given
    // length.
    for (size_t i = c.text.size(); i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], u'\x7f7f') << "character " << i << " written";
    }
  }
}

TEST_F(UnicodeEntriesTest, JapaneseFileNamesOpen) {
  const std::string name = "\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89\xE6\xA1\x9C.mki";  // さくら桜
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  const std::u16string path = Utf16(test_files::WriteFile(name, picture));

  PictureInfo info = {};
  ASSERT_EQ(GetPictureInfoW(path.c_str(), 0, 0, &info), 0);
  EXPECT_EQ(info.width, 640);
  ASSERT_NE(info.hInfo, nullptr);
  EXPECT_EQ(LocalFree(info.hInfo), nullptr);

  HGLOBAL header = nullptr, pixels = nullptr;
  ASSERT_EQ(GetPictureW(path.c_str(), 0, 0, &header, &pixels, nullptr, 0), 0);
  const uint8_t* rows = static_cast<const uint8_t*>(GlobalLock(pixels));
  // A row of 640 pixels at 4 bits takes 320 bytes, so this is the first byte of stored row 399,
  // counting from 0.
  EXPECT_EQ(rows[399 * 320], 0x12);
  GlobalUnlock(pixels);
  LocalFree(header);
  LocalFree(pixels);

  // Both variables still hold freed handles, so the null checks pass only if the call itself
  // clears them.
  EXPECT_EQ(GetPreviewW(path.c_str(), 0, 0, &header, &pixels, nullptr, 0), -1);
  EXPECT_EQ(header, nullptr);
  EXPECT_EQ(pixels, nullptr);

  const std::u16string missing = Utf16((test_files::ScratchDir() / "なし.mki").string());
  EXPECT_EQ(GetPictureW(missing.c_str(), 0, 0, &header, &pixels, nullptr, 0), 6);
  EXPECT_EQ(GetPictureInfoW(missing.c_str(), 0, 0, &info), 6);
}

TEST_F(UnicodeEntriesTest, MemoryInputAndHeaderBytesAreAsInTheAnsiForms) {
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  // The cast only satisfies the parameter type: with flag 1 the pointer is read as picture bytes
  // and the second argument is their count.
  const LPCWSTR block = reinterpret_cast<LPCWSTR>(picture.data());
  PictureInfo info = {};
  ASSERT_EQ(GetPictureInfoW(block, picture.size(), 1, &info), 0);
  LocalFree(info.hInfo);
  HGLOBAL header = nullptr, pixels = nullptr;
  EXPECT_EQ(GetPictureW(block, picture.size(), 1, &header, &pixels, nullptr, 0), 0);
  LocalFree(header);
  LocalFree(pixels);
  EXPECT_EQ(GetPictureW(block, picture.size(), 2, &header, &pixels, nullptr, 0), 8);

  EXPECT_EQ(IsSupportedW(u"x.mki", reinterpret_cast<ULONG_PTR>(picture.data())), -1);
  std::vector<uint8_t> other = picture;
  other[0] = 'm';
  EXPECT_EQ(IsSupportedW(u"x.mki", reinterpret_cast<ULONG_PTR>(other.data())), 0);
}

}  // namespace
