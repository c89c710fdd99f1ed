// Maki::IsSupported: the library's answer, by content only, within the span.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/maki_format.h"

namespace {

std::vector<uint8_t> Bytes(const char* text, size_t size) {
  return std::vector<uint8_t>(text, text + size);
}

// Which six bytes are a signature is the library's test (api_info_test.cpp,
// every case of signature_cases); here the answer in the module's terms,
// the same whatever the file is called.
TEST(MakiSignature, AnswersByContentWhateverTheName) {
  for (const auto& [bytes, want] :
       std::vector<std::pair<std::string, int>>{{"MAKI01A ", -1}, {"maki01A ", 0}}) {
    const std::vector<uint8_t> header = Bytes(bytes.data(), bytes.size());
    Maki maki;
    for (const char* file_name : {"picture.mki", "", "PICTURE.PNG"}) {
      EXPECT_EQ(maki.IsSupported(file_name, ByteSpan{header.data(), header.size()}), want)
          << bytes << ", file name \"" << file_name << "\"";
    }
  }
}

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
