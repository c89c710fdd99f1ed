// Maki::IsSupported: the first six bytes, exactly "MAKI01", and nothing else.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/maki_format.h"
#include "tests/common/signature_cases.h"

namespace {

std::vector<uint8_t> Bytes(const char* text, size_t size) {
  return std::vector<uint8_t>(text, text + size);
}

class MakiSignature : public testing::TestWithParam<signature_cases::Case> {};

TEST_P(MakiSignature, AnswersByTheFirstSixBytes) {
  const signature_cases::Case& c = GetParam();
  const std::vector<uint8_t> header = Bytes(c.bytes.data(), c.bytes.size());
  Maki maki;
  for (const char* file_name : {"picture.mki", "", "PICTURE.PNG"}) {
    EXPECT_EQ(maki.IsSupported(file_name, ByteSpan{header.data(), header.size()}),
              c.is_maki ? -1 : 0)
        << "file name \"" << file_name << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakiSignature, testing::ValuesIn(signature_cases::All()),
    [](const testing::TestParamInfo<signature_cases::Case>& info) {
      return std::string(info.param.name);
    });

// The span is the whole input: a cut inside the signature is "no", even
// when the bytes that follow in memory would complete it.
TEST(MakiSignatureSpan, ReadsNothingPastTheSpan) {
  const std::vector<uint8_t> memory = Bytes("MAKI01A ", 8);
  Maki maki;
  for (size_t size = 0; size < 6; ++size) {
    EXPECT_EQ(maki.IsSupported("x.mki", ByteSpan{memory.data(), size}), 0) << "size " << size;
  }
}

}  // namespace
