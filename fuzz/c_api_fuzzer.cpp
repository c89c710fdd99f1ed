// The codec library's C API (maki/maki.h) on outside bytes, in every output
// format and both row orders: maki_decode against the straightforward
// decoder's DIB, row for row, with the same progress reports and stops;
// nothing written outside the rows it finished; maki_get_info and
// maki_needed_bytes against the picture-length rule of the test oracle;
// maki_text_to_utf8 on the whole input giving well-formed UTF-8 whole
// characters at a time; maki_text_from_utf8 storing only what reads back.
//
// As in the differential target, the input is decoded as it is and also
// completed into a whole picture (then decoded in every layout). Byte 7,
// which no decoder reads, picks the report that asks to stop (bit 6 set:
// report bits 0-5), and bits 0-1 of byte 31 a padding for the stride.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "maki/maki.h"
#include "tests/common/decode_record.h"
#include "tests/common/decoded_rows.h"
#include "tests/common/picture_oracle.h"
#include "tests/common/reference_decoder.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "c_api: %s\n", what.c_str());
  std::abort();
}

// The information and the length, against the oracle.
void CheckInfo(const uint8_t* data, size_t size) {
  maki_info info = {};
  info.struct_size = sizeof info;
  const maki_status status = maki_get_info(data, size, &info);
  const bool signature = picture_oracle::StartsWithSignature(data, size);
  const maki_status want = !signature                            ? MAKI_NOT_MAKI
                           : size < picture_oracle::kInfoBytes ? MAKI_TRUNCATED
                                                                 : MAKI_OK;
  if (status != want) Fail("maki_get_info: status " + std::to_string(status));
  if (maki_probe(data, size) != (signature ? 1 : 0)) Fail("maki_probe");
  const size_t needed = maki_needed_bytes(data, size);
  const size_t length = picture_oracle::PictureBytes(data, size);
  if (needed > picture_oracle::kLargestPicture) Fail("maki_needed_bytes above the largest");
  if ((length != 0) != (needed <= size) || (length != 0 && needed != length)) {
    Fail("maki_needed_bytes " + std::to_string(needed) + ", oracle " + std::to_string(length));
  }
  if (status == MAKI_OK &&
      (info.picture_bytes != needed || (info.complete != 0) != (length != 0) ||
       info.height != picture_oracle::InfoHeight(data) || info.text[MAKI_TEXT_BYTES] != 0)) {
    Fail("maki_get_info: the record");
  }
}

// The input read as header text: well-formed UTF-8 of at most three bytes
// a byte, the same length measured and written, and a cut buffer holding a
// prefix of whole characters.
void CheckText(const uint8_t* data, size_t size) {
  std::vector<char> utf8(3 * size + 1, 'X');
  const size_t length = maki_text_to_utf8(data, size, utf8.data(), utf8.size());
  if (length != maki_text_to_utf8(data, size, nullptr, 0) || length >= utf8.size() ||
      utf8[length] != '\0' || std::strlen(utf8.data()) != length) {
    Fail("maki_text_to_utf8: length " + std::to_string(length));
  }
  for (size_t i = 0; i < length;) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    const size_t bytes = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                                                       : 0;
    if (bytes == 0 || i + bytes > length) Fail("maki_text_to_utf8: a bad lead byte");
    uint32_t code = lead & (bytes == 1 ? 0x7F : bytes == 2 ? 0x1F : 0x0F);
    for (size_t k = 1; k < bytes; ++k) {
      if ((static_cast<uint8_t>(utf8[i + k]) & 0xC0) != 0x80) Fail("maki_text_to_utf8: cut");
      code = code << 6 | (utf8[i + k] & 0x3F);
    }
    if ((bytes == 3 && code < 0x800) || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail("maki_text_to_utf8: not UTF-8");
    }
    i += bytes;
  }
  const size_t cut = size % 7;
  std::vector<char> small(cut + 1, 'X');
  maki_text_to_utf8(data, size, small.data(), cut);
  const size_t kept = cut > 0 ? std::strlen(small.data()) : 0;
  if (cut > 0 && (kept >= cut || std::memcmp(small.data(), utf8.data(), kept) != 0 ||
                  (static_cast<uint8_t>(utf8[kept]) & 0xC0) == 0x80)) {
    Fail("maki_text_to_utf8: the cut text is no prefix of whole characters");
  }
  if (small[cut] != 'X') Fail("maki_text_to_utf8: wrote past its buffer");
}

// The input as UTF-8 into the header (its longest prefix that fits), and
// the header's text read and stored again: whatever is stored reads back
// as what was given, and a text read from a header is stored again (the
// same length or less) or refused as unrepresentable (a U+FFFD, a
// private-use character), never for its length.
void CheckTextBack(const uint8_t* data, size_t size) {
  const auto read_back = [](const uint8_t* stored, size_t length) {
    char back[MAKI_TEXT_UTF8_BYTES];
    maki_text_to_utf8(stored, length, back, sizeof back);
    return std::string(back);
  };
  uint8_t stored[MAKI_TEXT_BYTES];
  size_t length = 0;
  const char* utf8 = reinterpret_cast<const char*>(data);
  if (maki_text_from_utf8(utf8, size, stored, &length, MAKI_TEXT_PREFIX) == MAKI_OK &&
      std::string(utf8, size).compare(0, read_back(stored, length).size(),
                                      read_back(stored, length)) != 0) {
    Fail("maki_text_from_utf8: stored a text that reads back otherwise");
  }
  const std::string text = read_back(data, size < MAKI_TEXT_BYTES ? size : MAKI_TEXT_BYTES);
  const maki_status status = maki_text_from_utf8(text.data(), text.size(), stored, &length, 0);
  if (status == MAKI_OK ? read_back(stored, length) != text
                        : status != MAKI_TEXT_UNREPRESENTABLE) {
    Fail("maki_text_from_utf8: a header's own text, status " + std::to_string(status));
  }
}

// One input as the decoders see it: in a heap block of exactly its size, so
// a read past it is caught, with the straightforward decoder's answer.
class Input {
 public:
  Input(const std::vector<uint8_t>& bytes, size_t size, int stop_at)
      : size_(size), stop_at_(stop_at), block_(new uint8_t[size > 0 ? size : 1]) {
    if (size > 0) std::memcpy(block_.get(), bytes.data(), size);
    ReferenceMaki reference_maki;
    reference_ = decode_record::Decode(reference_maki, block_.get(), size, stop_at);
  }

  void Decode(const decoded_rows::Layout& layout, const char* what) const;

 private:
  size_t size_;
  int stop_at_;
  std::unique_ptr<uint8_t[]> block_;
  decode_record::Record reference_;
  mutable std::vector<uint8_t> expected_[5];  // by format, made when first needed
};

void Input::Decode(const decoded_rows::Layout& layout, const char* what) const {
  // One buffer for every decode: a fresh megabyte each time would cost
  // more than the decode.
  static decoded_rows::GuardedOutput output(0);
  output.Reset(decoded_rows::OutSize(layout));
  decode_record::Progress progress = {stop_at_, false, {}};
  const maki_decode_options options = decoded_rows::OptionsFor(layout, &progress);
  const maki_status status =
      maki_decode(block_.get(), size_, output.out(), output.size(), &options);

  const std::string where = std::string(what) + ", " + std::to_string(size_) + " bytes, format " +
                            std::to_string(layout.format) + ", order " +
                            std::to_string(layout.order) + ", stride " +
                            std::to_string(layout.stride) + ": ";
  const bool signature = picture_oracle::StartsWithSignature(block_.get(), size_);
  const maki_status want = reference_.result == kSuccess   ? MAKI_OK
                           : reference_.result == kStopped ? MAKI_STOPPED
                           : signature                     ? MAKI_TRUNCATED
                                                           : MAKI_NOT_MAKI;
  if (status != want) Fail(where + "status " + std::to_string(status));
  if (status != MAKI_OK && status != MAKI_STOPPED) {
    if (!output.AllUntouched()) Fail(where + "a refusal wrote to the buffer");
    return;
  }
  if (progress.reports != reference_.reports) Fail(where + "the reports differ");
  const int final_rows = status == MAKI_OK ? 400 : stop_at_ <= 12 ? 0 : 8 * (stop_at_ - 12);
  std::vector<uint8_t>& expected = expected_[layout.format];
  if (expected.empty()) {
    const std::vector<uint8_t> file(block_.get(), block_.get() + size_);
    expected = decoded_rows::ExpectedPicture(reference_, file, layout.format);
  }
  const std::string difference = decoded_rows::CheckOutput(output, layout, expected, final_rows);
  if (!difference.empty()) Fail(where + difference);
}

// The input completed into a whole picture: header and flag_a from the
// first 1096 bytes (the signature put in), then as many flag_b and
// pixel_stream bytes as the flags ask for, zero once the input runs out.
std::vector<uint8_t> WholePicture(const uint8_t* data, size_t size) {
  const size_t head = size < picture_oracle::kFlagBStart ? size : picture_oracle::kFlagBStart;
  std::vector<uint8_t> picture(data, data + head);
  picture.resize(picture_oracle::kFlagBStart, 0);
  std::memcpy(picture.data(), "MAKI01", 6);
  size_t at = head;
  auto take = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) picture.push_back(at < size ? data[at++] : 0);
  };
  const size_t stream = picture_oracle::PixelStreamStart(picture.data());
  take(stream - picture_oracle::kFlagBStart);
  size_t pairs = 0;
  for (size_t i = picture_oracle::kFlagBStart; i < stream; ++i) {
    pairs += picture_oracle::BitsSet(picture[i]);
  }
  take(pairs);
  return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const unsigned control = size > 7 ? data[7] : 0;
  const int stop_at = (control & 0x40) ? static_cast<int>(control & 0x3F) : -1;
  const size_t padding = size > 31 ? 3 * (data[31] & 3) : 0;
  const maki_format formats[] = {MAKI_FORMAT_PACKED4, MAKI_FORMAT_INDEX8, MAKI_FORMAT_RGBA8,
                                 MAKI_FORMAT_RGB8, MAKI_FORMAT_BGRA8};

  CheckInfo(data, size);
  CheckText(data, size);
  CheckTextBack(data, size);
  const std::vector<uint8_t> input(data, data + size);
  const decoded_rows::Layout chosen = {formats[control % 5],
                                       (control & 8) ? MAKI_ROWS_BOTTOM_UP : MAKI_ROWS_TOP_DOWN,
                                       padding == 0 ? 0 : maki_row_bytes(formats[control % 5]) + padding};
  Input(input, size, stop_at).Decode(chosen, "the input");

  const std::vector<uint8_t> picture = WholePicture(data, size);
  CheckInfo(picture.data(), picture.size());
  const Input whole(picture, picture.size(), stop_at);
  for (maki_format format : formats) {
    for (maki_row_order order : {MAKI_ROWS_TOP_DOWN, MAKI_ROWS_BOTTOM_UP}) {
      const size_t stride = padding == 0 ? 0 : maki_row_bytes(format) + padding;
      whole.Decode({format, order, stride}, "the whole picture");
    }
  }
  Input(picture, picture.size() - 1, -1).Decode(chosen, "the picture a byte short");
  return 0;
}
