#include "converter/header_text.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "maki/maki.h"
#include "converter/utf8.h"

namespace mki_tool {
namespace {

constexpr const char* kHeaderCharset = "CP932";

// One iconv conversion descriptor for the length of a call.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// `text` through one converter; false when it has no conversion.
bool Convert(const Converter& converter, const std::string& text, std::string* out) {
  std::vector<char> buffer(4 * text.size() + 16);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* converted = buffer.data();
  size_t out_left = buffer.size();
  iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter.get(), &in, &in_left, &converted, &out_left) == static_cast<size_t>(-1) ||
      iconv(converter.get(), nullptr, nullptr, &converted, &out_left) == static_cast<size_t>(-1)) {
    return false;
  }
  out->assign(buffer.data(), buffer.size() - out_left);
  return true;
}

std::string CodeName(uint32_t code_point) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", code_point);
  return code;
}

}  // namespace

std::string HeaderTextToUtf8(const uint8_t* bytes, size_t size) {
  char utf8[MAKI_TEXT_UTF8_BYTES];
  const size_t length = maki_text_to_utf8(bytes, size, utf8, sizeof utf8);
  // A header text always fits; a longer byte string is cut at a character.
  return std::string(utf8, length < sizeof utf8 ? length : std::strlen(utf8));
}

EncodedHeaderText Utf8ToHeaderText(const std::string& text, size_t limit) {
  EncodedHeaderText result;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint32_t> code_points;
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    uint32_t code_point = 0;
    const size_t length = Utf8SequenceLength(s + i, text.size() - i, &code_point);
    if (length == 0) {
      result.error = "the text is not UTF-8 (byte " + std::to_string(i + 1) + ")";
      return result;
    }
    code_points.push_back(code_point);
    starts.push_back(i);
    i += length;
  }

  Converter to_header(kHeaderCharset, "UTF-8");
  if (!to_header.ok()) {
    result.error = "this system has no Shift_JIS (CP932) converter";
    return result;
  }
  // Character by character, so a refusal can name the character: each must
  // have a Shift_JIS form, and that form must show as the same character
  // again as every door reads it (libmaki): code page 932 stores U+00A5 YEN
  // SIGN as a backslash, for one.
  std::string bytes;
  for (size_t index = 0; index < code_points.size(); ++index) {
    const size_t next = index + 1 < starts.size() ? starts[index + 1] : text.size();
    const std::string character = text.substr(starts[index], next - starts[index]);
    const std::string where = "\"" + character + "\" (" + CodeName(code_points[index]) +
                              ", character " + std::to_string(index + 1) + ")";
    std::string stored;
    if (!Convert(to_header, character, &stored)) {
      result.error = "the text cannot be written in Shift_JIS: " + where;
      return result;
    }
    const std::string shown = HeaderTextToUtf8(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
    if (shown != character) {
      result.error = "the text cannot be kept in Shift_JIS: " + where +
                     " would come back as \"" + shown + "\"";
      return result;
    }
    bytes += stored;
  }
  result.bytes = bytes;
  if (result.bytes.size() > limit) {
    result.error = "the text takes " + std::to_string(result.bytes.size()) +
                   " bytes in Shift_JIS; the header holds " + std::to_string(limit);
    result.bytes.clear();
  }
  return result;
}

}  // namespace mki_tool
