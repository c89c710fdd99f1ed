// Maki::IsSupported: the first six bytes, exactly "MAKI01", and nothing else.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/maki.h"

namespace {

// The name becomes the test's suffix, so it must be unique in the list and made of letters, digits
// or underscores. The answer is -1 for yes and 0 for no.
struct SignatureCase {
  const char* name;
  std::vector<uint8_t> header;
  int32_t want;
};

void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

// Takes the size apart from the text because a literal may hold zero bytes: strlen would cut
// "MAKI01\0\0" to 6 bytes instead of 8.
std::vector<uint8_t> Bytes(const char* text, size_t size) {
  return std::vector<uint8_t>(text, text + size);
}

class MakiSignature : public testing::TestWithParam<SignatureCase> {};

TEST_P(MakiSignature, AnswersByTheFirstSixBytes) {
  const SignatureCase& c = GetParam();
  Maki maki;
  // The answer must not depend on the name, so a fitting, an empty and a foreign one are tried.
  for (const char* file_name : {"picture.mki", "", "PICTURE.PNG"}) {
    EXPECT_EQ(maki.IsSupported(file_name, ByteSpan{c.header.data(), c.header.size()}), c.want)
        << "file name \"" << file_name << "\"";
  }
}

// 0xb1 is '1' (0x31) with the top bit set, so a compare on seven bits would accept it. Its literal
// is split because the A that follows is a hex digit and would join the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakiSignature,
    testing::Values(
        SignatureCase{"VariantA", Bytes("MAKI01A ", 8), -1},
        SignatureCase{"VariantB", Bytes("MAKI01B ", 8), -1},
        SignatureCase{"SpaceAfter", Bytes("MAKI01  ", 8), -1},
        SignatureCase{"LetterC", Bytes("MAKI01C ", 8), -1},
        SignatureCase{"ZeroAfter", Bytes("MAKI01\0\0", 8), -1},
        SignatureCase{"ExactlySixBytes", Bytes("MAKI01", 6), -1},
        SignatureCase{"FiveBytes", Bytes("MAKI0", 5), 0},
        SignatureCase{"Empty", {}, 0},
        SignatureCase{"LowerCase", Bytes("maki01A ", 8), 0},
        SignatureCase{"OneLowerCaseLetter", Bytes("MAkI01A ", 8), 0},
        SignatureCase{"VersionTwo", Bytes("MAKI02A ", 8), 0},
        SignatureCase{"ZeroLeftOut", Bytes("MAKI1A  ", 8), 0},
        SignatureCase{"FirstByteDiffers", Bytes("NAKI01A ", 8), 0},
        SignatureCase{"SixthByteDiffers", Bytes("MAKI00A ", 8), 0},
        SignatureCase{"TopBitSetOnLastByte", Bytes("MAKI0\xb1" "A ", 8), 0}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

// The span is the whole input: a cut inside the signature is "no", even
// when the bytes that follow in memory would complete it.
TEST(MakiSignatureSpan, ReadsNothingPastTheSpan) {
  // The whole signature stays in memory, so a check that read past size 5 would find the '1' and
  // answer -1.
  const std::vector<uint8_t> memory = Bytes("MAKI01A ", 8);
  Maki maki;
  for (size_t size = 0; size < 6; ++size) {
    EXPECT_EQ(maki.IsSupported("x.mki", ByteSpan{memory.data(), size}), 0) << "size " << size;
  }
}

}  // namespace
