// The signature cases: the codec's probe runs them all, and the IsSupported
// entries too, as hosts call them (the format object in between forwards
// the library's answer and is tested for what it adds). The answer
// rests on the first six bytes, exactly "MAKI01", letter case counting.
#pragma once

#include <string>
#include <vector>

namespace signature_cases {

struct Case {
  const char* name;  // a test-name-safe word
  std::string bytes;
  bool is_maki;
};

inline const std::vector<Case>& All() {
  static const std::vector<Case> cases = {
      {"VariantA", "MAKI01A ", true},
      {"VariantB", "MAKI01B ", true},
      {"SpaceAfter", "MAKI01  ", true},
      {"LetterC", "MAKI01C ", true},
      {"ZeroAfter", std::string("MAKI01\0\0", 8), true},
      {"ExactlySixBytes", "MAKI01", true},
      {"FiveBytes", "MAKI0", false},
      {"Empty", "", false},
      {"LowerCase", "maki01A ", false},
      {"OneLowerCaseLetter", "MAkI01A ", false},
      {"VersionTwo", "MAKI02A ", false},
      {"ZeroLeftOut", "MAKI1A  ", false},
      {"FirstByteDiffers", "NAKI01A ", false},
      {"SixthByteDiffers", "MAKI00A ", false},
      {"LetterLForDigitOne", "MAKI0lA ", false},
      {"TopBitSetOnLastByte", "MAKI0\xb1" "A ", false},
  };
  return cases;
}

}  // namespace signature_cases
