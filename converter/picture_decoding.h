// mki's way to a picture: the file read once (InputFile, at most the
// longest picture's length), then libmaki's maki_get_info and maki_decode
// on those bytes. No second decoder exists in the tool.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/picture_output.h"

namespace mki_tool {

enum class PictureStatus {
  kOk,
  kNotMaki,      // no "MAKI01" signature, an empty file included
  kTruncated,    // the signature, but the file ends before the picture does
  kUnreadable,   // missing, a directory, not a regular file, or refused
  kInterrupted,  // the stop flag was raised while decoding
  kFailed,       // out of memory
};

struct DecodeOutcome {
  PictureStatus status = PictureStatus::kFailed;
  std::string error;  // what is wrong, for "mki: FILE: ..."
  DecodedPicture picture;
  bool ok() const { return status == PictureStatus::kOk; }
};

// Decodes the file. While decoding, the progress reports read `stop` (may
// be null) and stop the decode once it is set.
DecodeOutcome DecodeFile(const std::string& path, const std::atomic<bool>* stop);

// What `mki info` shows of one file: its header, and whether the file holds
// the whole picture, told from the picture's length without decoding it.
struct InfoOutcome {
  PictureStatus status = PictureStatus::kFailed;
  std::string error;
  uint64_t file_bytes = 0;
  bool supported = false;     // the signature is there
  char variant = 0;           // byte 6, when supported
  bool has_record = false;    // the header is all there
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t x_density = 0, y_density = 0, depth = 0;
  std::vector<uint8_t> text;  // the header text, up to its first zero byte
  size_t picture_bytes = 0;   // the picture's length, as far as the file tells
};

InfoOutcome ReadInfo(const std::string& path);

}  // namespace mki_tool
