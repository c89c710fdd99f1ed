#include "tools/mki/module_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "dib/dib_buffer.h"
#include "format/byte_span.h"
#include "format/result_code.h"
#include "maki/layout.h"
#include "maki/signature.h"
#include "plugin/exports.h"

namespace mki_tool {
namespace {

constexpr size_t kProbeBytes = 2048;  // what viewers hand IsSupported
constexpr int32_t kDepth = 4;
constexpr size_t kColours = 16;

typedef std::pair<dev_t, ino_t> FileIdentity;

// Why a path cannot be opened as a picture file, or "" when it can be tried.
// A FIFO or device is refused here: opening one could block or consume it.
std::string Unreadable(const std::string& path, uint64_t* size, FileIdentity* identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "cannot be read: not a regular file";
  *size = static_cast<uint64_t>(st.st_size);
  *identity = {st.st_dev, st.st_ino};
  return "";
}

// The module opens its input without sharing, as Windows keeps share modes:
// two calls on one file at once (also under two names, by links) would
// refuse each other. Calls on the same file therefore take turns.
class FileTurn {
 public:
  explicit FileTurn(FileIdentity identity) : identity_(identity) {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_over_.wait(lock, [this] { return busy_.count(identity_) == 0; });
    busy_.insert(identity_);
  }
  ~FileTurn() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_.erase(identity_);
    }
    turn_over_.notify_all();
  }
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;

 private:
  FileIdentity identity_;
  static std::mutex mutex_;
  static std::condition_variable turn_over_;
  static std::set<FileIdentity> busy_;
};

std::mutex FileTurn::mutex_;
std::condition_variable FileTurn::turn_over_;
std::set<FileIdentity> FileTurn::busy_;

// Up to `count` bytes from the start of the file; sets `error` when it cannot
// be opened or read.
std::vector<uint8_t> ReadStart(const std::string& path, size_t count, std::string* error) {
  std::vector<uint8_t> bytes(count);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot be read: ") + std::strerror(errno);
    return {};
  }
  size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd, bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot be read: ") + std::strerror(errno);
      close(fd);
      return {};
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

// The module answers 3 both for a file that is no MAKI v1 picture and for
// one that ends too soon; the signature tells them apart.
void ExplainRefusal(const std::string& path, int result, PictureStatus* status,
                    std::string* error) {
  if (result == kStopped) {
    *status = PictureStatus::kInterrupted;
    *error = "interrupted";
    return;
  }
  if (result == kOutOfMemory) {
    *status = PictureStatus::kModuleError;
    *error = "out of memory";
    return;
  }
  std::string read_error;
  const std::vector<uint8_t> start = ReadStart(path, maki::kSignatureBytes, &read_error);
  if (!read_error.empty()) {
    *status = PictureStatus::kUnreadable;
    *error = read_error;
  } else if (start.empty()) {
    *status = PictureStatus::kNotMaki;
    *error = "not a MAKI v1 picture (the file is empty)";
  } else if (!maki::HasSignature(ByteSpan{start.data(), start.size()})) {
    *status = PictureStatus::kNotMaki;
    *error = "not a MAKI v1 picture";
  } else if (result == kNotMakiPicture) {
    *status = PictureStatus::kTruncated;
    *error = "truncated (the file ends before the picture does)";
  } else {
    *status = PictureStatus::kUnreadable;
    *error = "cannot be read (the module answered " + std::to_string(result) + ")";
  }
}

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
    bytes.assign(begin, begin + GlobalSize(block));
    GlobalUnlock(block);
  }
  LocalFree(block);
  return bytes;
}

// The module always answers a 640 x 400 bottom-up 4-bit DIB; anything else
// would be written wrong, so it is refused rather than trusted.
std::string CheckDibShape(const ModuleDib& dib) {
  const size_t header_bytes = sizeof(BITMAPINFOHEADER) + kColours * sizeof(RGBQUAD);
  const size_t pixel_bytes =
      size_t{maki::kHeight} * static_cast<size_t>(DibBuffer::RowBytes(maki::kWidth, kDepth));
  if (dib.header.size() < header_bytes || dib.pixels.size() < pixel_bytes) {
    return "the module returned a DIB too small for a 640 x 400 picture";
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib.header.data(), sizeof header);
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
  const int length = GetPluginInfo(1, text, sizeof text - 1);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

DecodeOutcome DecodeWithModule(const std::string& path, const std::atomic<bool>* stop) {
  DecodeOutcome outcome;
  uint64_t size = 0;
  FileIdentity identity;
  outcome.error = Unreadable(path, &size, &identity);
  if (!outcome.error.empty()) {
    outcome.status = PictureStatus::kUnreadable;
    return outcome;
  }

  HGLOBAL info_block = nullptr;
  HGLOBAL pixel_block = nullptr;
  int result;
  {
    const FileTurn turn(identity);
    result = GetPicture(path.c_str(), 0, 0, &info_block, &pixel_block, StopWhenAsked,
                        reinterpret_cast<LONG_PTR>(stop));
  }
  // The blocks belong to the caller whatever the answer.
  outcome.dib.header = TakeBlock(info_block);
  outcome.dib.pixels = TakeBlock(pixel_block);
  if (result != kSuccess) {
    outcome.dib = {};
    ExplainRefusal(path, result, &outcome.status, &outcome.error);
    return outcome;
  }
  outcome.error = CheckDibShape(outcome.dib);
  outcome.status = outcome.error.empty() ? PictureStatus::kOk : PictureStatus::kModuleError;
  return outcome;
}

InfoOutcome ReadInfoWithModule(const std::string& path) {
  InfoOutcome info;
  FileIdentity identity;
  info.error = Unreadable(path, &info.file_bytes, &identity);
  if (!info.error.empty()) {
    info.status = PictureStatus::kUnreadable;
    return info;
  }
  std::string read_error;
  std::vector<uint8_t> probe = ReadStart(path, kProbeBytes, &read_error);
  if (!read_error.empty()) {
    info.status = PictureStatus::kUnreadable;
    info.error = read_error;
    return info;
  }
  const bool empty = probe.empty();
  probe.resize(kProbeBytes, 0);  // hosts pad a short file's first bytes with zeros
  info.supported = IsSupported(path.c_str(), reinterpret_cast<ULONG_PTR>(probe.data())) != 0;
  if (!info.supported) {
    info.status = PictureStatus::kNotMaki;
    info.error = empty ? "not a MAKI v1 picture (the file is empty)" : "not a MAKI v1 picture";
    return info;
  }
  info.variant = static_cast<char>(probe[maki::kVariantOffset]);

  PictureInfo record = {};
  int info_result;
  {
    const FileTurn turn(identity);
    info_result = GetPictureInfo(path.c_str(), 0, 0, &record);
  }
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
    if (block.size() > maki::kHeaderTextBytes) block.resize(maki::kHeaderTextBytes);
    size_t length = 0;
    while (length < block.size() && block[length] != 0) ++length;
    info.text.assign(block.begin(), block.begin() + static_cast<long>(length));
  } else if (record.hInfo != nullptr) {
    LocalFree(record.hInfo);
  }

  // The record is advisory; whether the picture is whole only GetPicture says.
  DecodeOutcome decoded = DecodeWithModule(path, nullptr);
  info.status = decoded.status;
  info.error = decoded.error;
  if (decoded.ok() && !info.has_record) {
    info.status = PictureStatus::kModuleError;
    info.error = "the module decodes it but gives no picture record (answer " +
                 std::to_string(info_result) + ")";
  }
  return info;
}

}  // namespace mki_tool
