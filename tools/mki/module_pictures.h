// mki's one way to a picture: the module's own entries (IsSupported,
// GetPictureInfo, GetPicture) over the native stand-in, called the way a
// viewer calls the plug-in. No second decoder exists in the tool.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mki/picture_output.h"

namespace mki_tool {

// Attaches the module for its lifetime, as the loader does for the plug-in,
// and detaches it at the end.
class ModuleSession {
 public:
  ModuleSession();
  ~ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;
  bool attached() const { return attached_; }

 private:
  bool attached_;
};

// The name, version and copyright line the module shows in a host's list.
std::string ModuleName();

enum class PictureStatus {
  kOk,
  kNotMaki,      // no "MAKI01" signature, an empty file included
  kTruncated,    // the signature, but the file ends before the picture does
  kUnreadable,   // missing, a directory, not a regular file, or refused
  kInterrupted,  // the stop flag was raised while the module decoded
  kModuleError,  // out of memory, or a DIB of an unexpected shape
};

// The two blocks GetPicture hands over, copied out before they are freed.
struct ModuleDib {
  std::vector<uint8_t> header;  // BITMAPINFOHEADER and the 16 RGBQUAD colours
  std::vector<uint8_t> pixels;  // 400 bottom-up rows of 320 bytes, 4 bits a pixel
};

struct DecodeOutcome {
  PictureStatus status = PictureStatus::kModuleError;
  std::string error;  // what is wrong, for "mki: FILE: ..."
  DecodedPicture picture;
  bool ok() const { return status == PictureStatus::kOk; }
};

// Reads the file (once, at most the longest picture's length) and decodes
// the bytes through GetPicture. While decoding, the module's progress
// calls read `stop` (may be null) and ask the module to stop once it is set.
DecodeOutcome DecodeWithModule(const std::string& path, const std::atomic<bool>* stop);

// What `mki info` shows of one file.
struct InfoOutcome {
  PictureStatus status = PictureStatus::kModuleError;
  std::string error;
  uint64_t file_bytes = 0;
  bool supported = false;     // IsSupported's answer on the file's first 2 KB
  char variant = 0;           // byte 6, when supported
  bool has_record = false;    // GetPictureInfo succeeded
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t x_density = 0, y_density = 0, depth = 0;
  std::vector<uint8_t> text;  // the text block, up to its first zero byte
};

// IsSupported, GetPictureInfo and, to tell a whole picture from a truncated
// one, GetPicture: the plug-in's own answers for the file.
InfoOutcome ReadInfoWithModule(const std::string& path);

}  // namespace mki_tool
