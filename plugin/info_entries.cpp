// The entries that need no picture data: plug-in information, the format
// question and the (absent) dialogs.
#include <cstring>

#include "format/maki_format.h"
#include "plugin/exports.h"
#include "plugin/module_options.h"

namespace {

// Index 0 the interface served, 1 the name shown in hosts' plug-in lists,
// then the file pattern and the format name as a pair.
const char* const kPluginInfo[] = {
    "00IN",
    "mki 1.0: MAKI v1 import filter",
    "*.MKI",
    "MAKI(4bit)",
};

constexpr ULONG_PTR kHandleLimit = 0x10000;  // smaller values are file handles
constexpr UINT kHandleHeaderBytes = 10;

// Hosts read the buffer as a zero-terminated text, so a text that does not
// fit is cut to leave room for its zero; the result counts the characters
// before it. Index 0 is the exception: hosts compare its four characters as
// they stand, and some pass a buffer of exactly four for it, so it is cut
// without a zero. The texts are ASCII, so the UTF-16 form widens each byte.
template <typename Char>
int CopyPluginInfo(int index, Char* buffer, int buffer_length) {
  if (index < 0 || index > 3 || buffer_length <= 0) return 0;
  const char* text = kPluginInfo[index];
  const int text_length = static_cast<int>(std::strlen(text));
  int copied = text_length;
  if (text_length >= buffer_length) copied = index == 0 ? buffer_length : buffer_length - 1;
  for (int i = 0; i < copied; ++i) buffer[i] = static_cast<Char>(text[i]);
  if (copied < buffer_length) buffer[copied] = 0;
  return copied;
}

// The host gives either its open file handle, read from where it stands, or
// its copy of the file's first bytes.
int SignatureAnswer(LPCSTR file_name, ULONG_PTR handle_or_header) {
  Maki maki;
  uint8_t read[kHandleHeaderBytes];
  ByteSpan header;
  if (handle_or_header < kHandleLimit) {
    const HFILE file = static_cast<HFILE>(handle_or_header);
    if (_lread(file, read, kHandleHeaderBytes) != kHandleHeaderBytes) return 0;
    header = {read, kHandleHeaderBytes};
  } else {
    // Only the signature is looked at: six bytes of the host's buffer.
    header = {reinterpret_cast<const uint8_t*>(handle_or_header), 6};
  }
  return maki.IsSupported(file_name, header);
}

}  // namespace

int WINAPI GetPluginInfo(int index, LPSTR buffer, int buffer_length) {
  return CopyPluginInfo(index, buffer, buffer_length);
}

int WINAPI GetPluginInfoW(int index, LPWSTR buffer, int buffer_length) {
  return CopyPluginInfo(index, buffer, buffer_length);
}

int WINAPI IsSupported(LPCSTR file_name, ULONG_PTR handle_or_header) {
  return SignatureAnswer(file_name, handle_or_header);
}

// The format is told by the header bytes alone, so the UTF-16 name is never
// needed.
int WINAPI IsSupportedW(LPCWSTR, ULONG_PTR handle_or_header) {
  return SignatureAnswer(nullptr, handle_or_header);
}

int WINAPI ConfigurationDlg(HWND parent, int function_code) {
  switch (static_cast<unsigned>(function_code)) {
    case 0: {
      Maki maki;
      SusieImageFormat& format = maki;
      return format.AboutDlg(parent);
    }
    case 1: {
      SusieImageOption& options = *module_options;
      return options.ConfigDlg(parent);
    }
    default:
      return kNotImplemented;
  }
}
