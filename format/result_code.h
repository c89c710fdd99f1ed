// Results of the picture and dialog entries and of every format operation
// but the signature test. The values are the host's.
#pragma once

#include <cstdint>

enum ResultCode : int32_t {
  kNotImplemented = -1,
  kSuccess = 0,
  kStopped = 1,          // the progress function asked to stop
  kNotMakiPicture = 3,   // the data is not a (whole) MAKI v1 picture
  kOutOfMemory = 4,
  kFileError = 6,        // the file cannot be opened or mapped
  kUnsupportedInput = 8, // the input kind is not 0 or 1
};
