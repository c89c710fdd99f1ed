/*
 * Reads the start of a picture file, hands it to the plug-in's entries as a block in memory, and
 * turns the answer into palette, rows and text. Both public readers load the bytes through
 * ReadPictureBytes and end in DecodeBytes, so decoding and info judge a file by the same
 * GetPicture answer. Blocks that come back are copied and freed before anything is checked, and
 * the DIB's shape must pass before its pixels are converted. ModuleSession brackets the module's
 * use with attach and detach.
 */
#include "tools/mki/module_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "dib/dib_buffer.h"
#include "format/byte_span.h"
#include "format/result_code.h"
#include "maki/layout.h"
#include "maki/signature.h"
#include "plugin/exports.h"
#include "tools/mki/input_file.h"

namespace mki_tool {
namespace {

constexpr size_t kProbeBytes = 2048;  // what viewers hand IsSupported
constexpr int32_t kDepth = 4;
constexpr size_t kColours = 16;
constexpr unsigned kMemoryInput = 1;  // GetPicture's flag: the input is a block in memory

// The longest picture there is: more of a file is never needed.
constexpr size_t kMostBytes = maki::kMaxPictureBytes;

// The module answers 3 both for a file that is no MAKI v1 picture and for
// one that ends too soon; the signature tells them apart.
void ExplainRefusal(const std::vector<uint8_t>& bytes, int result, PictureStatus* status,
                    std::string* error) {
  // Stopping and lack of memory are tested first because they say nothing about the bytes; a
  // well-formed file whose decode was stopped would otherwise fall through to the last branch as a
  // module error.
  if (result == kStopped) {
    *status = PictureStatus::kInterrupted;
    *error = "interrupted";
  } else if (result == kOutOfMemory) {
    *status = PictureStatus::kModuleError;
    *error = "out of memory";
  } else if (bytes.empty()) {
    *status = PictureStatus::kNotMaki;
    *error = "not a MAKI v1 picture (the file is empty)";
  } else if (!maki::HasSignature(ByteSpan{bytes.data(), bytes.size()})) {
    *status = PictureStatus::kNotMaki;
    *error = "not a MAKI v1 picture";
  } else if (result == kNotMakiPicture) {
    *status = PictureStatus::kTruncated;
    *error = "truncated (the file ends before the picture does)";
  } else {
    *status = PictureStatus::kModuleError;
    *error = "cannot be decoded (the module answered " + std::to_string(result) + ")";
  }
}

// Progress callback for GetPicture: the flag's address travels through the LONG_PTR argument, a
// nonzero return asks for a stop, and a null address means the decode is not interrupted.
int WINAPI StopWhenAsked(int, int, LONG_PTR data) {
  const auto* stop = reinterpret_cast<const std::atomic<bool>*>(data);
  return stop != nullptr && stop->load() ? 1 : 0;
}

// Copies a block the module handed over and frees it, as a host does.
std::vector<uint8_t> TakeBlock(HGLOBAL block) {
  std::vector<uint8_t> bytes;
  if (block == nullptr) return bytes;
  if (const void* data = GlobalLock(block)) {
    const uint8_t* begin = static_cast<const uint8_t*>(data);
    // The length is that of the allocation, which may be larger than what was asked for, so
    // callers test for a minimum size or cut the tail.
    bytes.assign(begin, begin + GlobalSize(block));
    GlobalUnlock(block);
  }
  LocalFree(block);
  return bytes;
}

// The module always answers a 640 x 400 bottom-up 4-bit DIB; anything else
// would be written wrong, so it is refused rather than trusted.
std::string CheckDibShape(const ModuleDib& dib) {
  // The least sizes are 40 + 16 * 4 = 104 header bytes and 400 * 320 = 128,000 pixel bytes.
  const size_t header_bytes = sizeof(BITMAPINFOHEADER) + kColours * sizeof(RGBQUAD);
  const size_t pixel_bytes =
      size_t{maki::kHeight} * static_cast<size_t>(DibBuffer::RowBytes(maki::kWidth, kDepth));
  if (dib.header.size() < header_bytes || dib.pixels.size() < pixel_bytes) {
    return "the module returned a DIB too small for a 640 x 400 picture";
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib.header.data(), sizeof header);
  // A positive biHeight means bottom-up rows. A top-down DIB carries a negative height and fails
  // here, which matters because PictureFromDib flips the rows unconditionally.
  if (header.biWidth != static_cast<LONG>(maki::kWidth) ||
      header.biHeight != static_cast<LONG>(maki::kHeight) || header.biBitCount != kDepth ||
      header.biCompression != BI_RGB) {
    return "the module returned a DIB that is not 640 x 400 in 4 bits";
  }
  return "";
}

}  // namespace

ModuleSession::ModuleSession()
    : attached_(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr) != FALSE) {}

ModuleSession::~ModuleSession() {
  if (attached_) DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
}

std::string ModuleName() {
  char text[256] = {};
  // One byte is held back so the zeroed buffer stays terminated; a zero or negative length gives
  // an empty name.
  const int length = GetPluginInfo(1, text, sizeof text - 1);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

namespace {

// The file's first bytes, as many as a picture can take, read once.
bool ReadPictureBytes(const std::string& path, std::vector<uint8_t>* bytes, uint64_t* file_bytes,
                      std::string* error) {
  InputFile input(path);
  if (input.ok()) input.ReadUpTo(kMostBytes, bytes);
  *file_bytes = input.size();
  *error = input.error();
  // An empty error text is the success signal, so it covers both opening and reading.
  return error->empty();
}

// Checks no sizes itself: CheckDibShape must have accepted both blocks first.
PackedPicture PictureFromDib(const std::vector<uint8_t>& header, const std::vector<uint8_t>& pixels) {
  PackedPicture picture;
  picture.width = maki::kWidth;
  picture.height = maki::kHeight;
  const uint8_t* table = header.data() + sizeof(BITMAPINFOHEADER);
  for (size_t i = 0; i < kColours; ++i) {
    const uint8_t* quad = table + i * sizeof(RGBQUAD);  // blue, green, red, 0
    picture.palette[i] = Colour{quad[2], quad[1], quad[0]};
  }
  const size_t stride = static_cast<size_t>(DibBuffer::RowBytes(maki::kWidth, kDepth));
  const size_t png_row = maki::kRowBytes;
  picture.rows.resize(png_row * picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    // Output row 0 comes from stored row 399 and row 399 from stored row 0. The bytes are copied
    // unchanged because DIB and PNG both keep the left pixel in the high four bits.
    const uint8_t* source = pixels.data() + size_t{picture.height - 1 - y} * stride;
    std::memcpy(picture.rows.data() + y * png_row, source, png_row);
  }
  return picture;
}

// The text comes from the file's own bytes, not from the DIB, and ends at the first zero, the
// field's end or the end of the bytes, whichever is first.
std::string TextOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t i = maki::kHeaderTextOffset;
       i < bytes.size() && i < maki::kHeaderTextOffset + maki::kHeaderTextBytes && bytes[i] != 0;
       ++i) {
    text += static_cast<char>(bytes[i]);
  }
  return text;
}

DecodeOutcome DecodeBytes(const std::vector<uint8_t>& bytes, const std::atomic<bool>* stop) {
  DecodeOutcome outcome;
  // Both start as null so that TakeBlock can run even when the module refuses the picture and sets
  // neither.
  HGLOBAL info_block = nullptr;
  HGLOBAL pixel_block = nullptr;
  const int result =
      GetPicture(reinterpret_cast<LPCSTR>(bytes.data()), static_cast<LONG_PTR>(bytes.size()),
                 kMemoryInput, &info_block, &pixel_block, StopWhenAsked,
                 reinterpret_cast<LONG_PTR>(stop));
  // The blocks belong to the caller whatever the answer.
  ModuleDib dib;
  // Taken before the result is looked at, so the early returns below leave no block behind.
  dib.header = TakeBlock(info_block);
  dib.pixels = TakeBlock(pixel_block);
  if (result != kSuccess) {
    ExplainRefusal(bytes, result, &outcome.status, &outcome.error);
    return outcome;
  }
  outcome.error = CheckDibShape(dib);
  if (!outcome.error.empty()) {
    outcome.status = PictureStatus::kModuleError;
    return outcome;
  }
  outcome.status = PictureStatus::kOk;
  outcome.picture.pixels = PictureFromDib(dib.header, dib.pixels);
  outcome.picture.text = TextOf(bytes);
  return outcome;
}

}  // namespace

DecodeOutcome DecodeWithModule(const std::string& path, const std::atomic<bool>* stop) {
  std::vector<uint8_t> bytes;
  uint64_t file_bytes = 0;
  DecodeOutcome outcome;
  if (!ReadPictureBytes(path, &bytes, &file_bytes, &outcome.error)) {
    outcome.status = PictureStatus::kUnreadable;
    return outcome;
  }
  return DecodeBytes(bytes, stop);
}

InfoOutcome ReadInfoWithModule(const std::string& path) {
  InfoOutcome info;
  std::vector<uint8_t> bytes;
  if (!ReadPictureBytes(path, &bytes, &info.file_bytes, &info.error)) {
    info.status = PictureStatus::kUnreadable;
    return info;
  }
  std::vector<uint8_t> probe(bytes.begin(), bytes.begin() + std::min(bytes.size(), kProbeBytes));
  // A 100-byte file becomes 100 bytes and 1948 zeros, so the module can read the full probe length
  // without running past the buffer.
  probe.resize(kProbeBytes, 0);  // hosts pad a short file's first bytes with zeros
  info.supported = IsSupported("", reinterpret_cast<ULONG_PTR>(probe.data())) != 0;
  if (!info.supported) {
    info.status = PictureStatus::kNotMaki;
    info.error = bytes.empty() ? "not a MAKI v1 picture (the file is empty)" : "not a MAKI v1 picture";
    return info;
  }
  // Read from the padded probe rather than from the file's bytes, so the offset is in range
  // however short the file is.
  info.variant = static_cast<char>(probe[maki::kVariantOffset]);

  // Zeroed so that hInfo is null unless the call sets it; the failure branch below relies on that.
  PictureInfo record = {};
  const int info_result = GetPictureInfo(reinterpret_cast<LPCSTR>(bytes.data()),
                                         static_cast<LONG_PTR>(bytes.size()), kMemoryInput, &record);
  if (info_result == kSuccess) {
    info.has_record = true;
    info.left = record.left;
    info.top = record.top;
    info.width = record.width;
    info.height = record.height;
    info.x_density = record.x_density;
    info.y_density = record.y_density;
    info.depth = record.colorDepth;
    std::vector<uint8_t> block = TakeBlock(record.hInfo);
    // The allocation may be longer than the text field, and bytes beyond the field must not be
    // taken for text.
    if (block.size() > maki::kHeaderTextBytes) block.resize(maki::kHeaderTextBytes);
    size_t length = 0;
    while (length < block.size() && block[length] != 0) ++length;
    info.text.assign(block.begin(), block.begin() + static_cast<long>(length));
  } else if (record.hInfo != nullptr) {
    // TakeBlock is not reached on this path, so a block left by a failed call is freed here.
    LocalFree(record.hInfo);
  }

  // The record is advisory; whether the picture is whole only GetPicture says.
  const DecodeOutcome decoded = DecodeBytes(bytes, nullptr);
  info.status = decoded.status;
  info.error = decoded.error;
  // Only a successful decode is overruled here; a failed one keeps its more exact reason.
  if (decoded.ok() && !info.has_record) {
    info.status = PictureStatus::kModuleError;
    info.error = "the module decodes it but gives no picture record (answer " +
                 std::to_string(info_result) + ")";
  }
  return info;
}

}  // namespace mki_tool
