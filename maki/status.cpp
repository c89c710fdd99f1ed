// The library's statuses in words, and its version.
#include "maki/maki.h"
#include "maki/enum_value.h"

// Each return is a string literal, so the pointer stays valid for the whole run and must not be
// freed.
const char* maki_status_message(maki_status status) {
  switch (maki::EnumValue(status)) {
    case MAKI_OK: return "success";
    case MAKI_NOT_MAKI: return "not a MAKI v1 picture";
    // maki_get_info gives this only below kInfoBytes; a picture cut off later still gets MAKI_OK,
    // with `complete` false.
    case MAKI_TRUNCATED: return "the data ends before the picture does";
    case MAKI_STOPPED: return "stopped by the progress function";
    case MAKI_BAD_ARGUMENT:
      // For the encoder a stride of 0 means 640, so only 1 to 639 are too small.
      return "a null pointer, an unknown struct size, format, row order or flag, or a stride too small";
    case MAKI_BUFFER_TOO_SMALL: return "the output buffer is too small";
    case MAKI_OUT_OF_MEMORY: return "out of memory";
    case MAKI_BAD_INDEX: return "a colour index is past the palette";
    case MAKI_BAD_VARIANT: return "the variant is neither 'A' nor 'B'";
    case MAKI_TEXT_TOO_LONG: return "the header text is longer than 23 bytes";
    case MAKI_TEXT_UNREPRESENTABLE: return "the header text has a character Shift_JIS cannot keep";
    case MAKI_TEXT_NOT_UTF8: return "the header text is not UTF-8";
    case MAKI_BAD_SIZE: return "the picture is not 640 x 400";
    case MAKI_TOO_MANY_COLORS: return "the picture has more than 16 colours";
    case MAKI_NOT_OPAQUE: return "the picture is not opaque";
  }
  // Values without a case end here, so the result is never null.
  return "unknown status";
}

// Fixed when the library is built, so a caller can compare it with its own header's MAKI_VERSION.
unsigned maki_version(void) { return MAKI_VERSION; }

const char* maki_version_string(void) { return MAKI_VERSION_STRING; }
