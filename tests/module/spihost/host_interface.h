// The import-filter interface as a host sees it: the entries a viewer looks
// up by name, the picture-information record, the result codes, and the
// BMP a viewer makes of the two blocks it receives.
//
// Declared here on the host's side, apart from the plug-in's own headers, so
// that spihost and the Wine host test check the module's layout and calling
// convention instead of sharing its mistakes. Windows builds only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// Results the plug-in entries return, with the names hosts give them.
enum Result : int {
  kNotImplemented = -1,
  kSuccess = 0,
  kStopped = 1,
  kUnknownFormat = 2,
  kBrokenData = 3,
  kNoMemory = 4,
  kMemoryError = 5,
  kFileError = 6,
  kInternalError = 8,
};

inline const char* ResultName(int result) {
  switch (result) {
    case kNotImplemented: return "not implemented";
    case kSuccess: return "success";
    case kStopped: return "stopped by the progress function";
    case kUnknownFormat: return "unknown format";
    case kBrokenData: return "broken data";
    case kNoMemory: return "no memory";
    case kMemoryError: return "memory error";
    case kFileError: return "file read error";
    case kInternalError: return "internal error";
    default: return "unknown result";
  }
}

// Input kinds, the low three bits of the picture entries' flags.
constexpr unsigned kFromFile = 0;    // name + offset of the picture in the file
constexpr unsigned kFromMemory = 1;  // address of a block + its size

// The picture-information record: packed to one byte; the 64-bit form has
// two padding bytes before the handle.
#pragma pack(push, 1)
struct PictureInfo {
  LONG left;
  LONG top;
  LONG width;
  LONG height;
  WORD x_density;
  WORD y_density;
  SHORT color_depth;
#ifdef _WIN64
  BYTE padding[2];
#endif
  HLOCAL info_text;
};
#pragma pack(pop)

#ifdef _WIN64
static_assert(sizeof(PictureInfo) == 32, "64-bit record is 32 bytes");
static_assert(offsetof(PictureInfo, info_text) == 24, "64-bit handle at 24");
#else
static_assert(sizeof(PictureInfo) == 26, "32-bit record is 26 bytes");
static_assert(offsetof(PictureInfo, info_text) == 22, "32-bit handle at 22");
#endif

typedef int(WINAPI* ProgressFn)(int numerator, int denominator, LONG_PTR data);

typedef BOOL(WINAPI* DllEntryPointFn)(HINSTANCE, DWORD, LPVOID);
typedef int(WINAPI* GetPluginInfoFn)(int index, LPSTR buffer, int buffer_length);
typedef int(WINAPI* IsSupportedFn)(LPCSTR file_name, ULONG_PTR handle_or_header);
typedef int(WINAPI* GetPictureInfoFn)(LPCSTR input, LONG_PTR offset_or_size,
                                      unsigned flags, PictureInfo* info);
typedef int(WINAPI* GetPictureFn)(LPCSTR input, LONG_PTR offset_or_size, unsigned flags,
                                  HLOCAL* info_out, HLOCAL* pixels_out,
                                  ProgressFn progress, LONG_PTR data);
typedef int(WINAPI* ConfigurationDlgFn)(HWND parent, int function_code);

// The Unicode twins: file names in UTF-16, a buffer length in WCHARs; for a
// memory block (input kind 1) the pointer is the block, as with the ANSI forms.
typedef int(WINAPI* GetPluginInfoWFn)(int index, LPWSTR buffer, int buffer_length);
typedef int(WINAPI* IsSupportedWFn)(LPCWSTR file_name, ULONG_PTR handle_or_header);
typedef int(WINAPI* GetPictureInfoWFn)(LPCWSTR input, LONG_PTR offset_or_size,
                                       unsigned flags, PictureInfo* info);
typedef int(WINAPI* GetPictureWFn)(LPCWSTR input, LONG_PTR offset_or_size, unsigned flags,
                                   HLOCAL* info_out, HLOCAL* pixels_out,
                                   ProgressFn progress, LONG_PTR data);

// UTF-16 text as UTF-8, for messages.
inline std::string Utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes) - 1);
  return out;
}

// The entries of one loaded plug-in, found by their plain names as a viewer
// finds them.
struct Plugin {
  HMODULE module = nullptr;
  DllEntryPointFn DllEntryPoint = nullptr;
  GetPluginInfoFn GetPluginInfo = nullptr;
  IsSupportedFn IsSupported = nullptr;
  GetPictureInfoFn GetPictureInfo = nullptr;
  GetPictureFn GetPicture = nullptr;
  GetPictureFn GetPreview = nullptr;
  ConfigurationDlgFn ConfigurationDlg = nullptr;
  // Optional: null when the plug-in has no Unicode entries.
  GetPluginInfoWFn GetPluginInfoW = nullptr;
  IsSupportedWFn IsSupportedW = nullptr;
  GetPictureInfoWFn GetPictureInfoW = nullptr;
  GetPictureWFn GetPictureW = nullptr;
  GetPictureWFn GetPreviewW = nullptr;

  // Loads the module and looks up every entry. On failure says why in
  // `error` and leaves nothing loaded. DllEntryPoint and ConfigurationDlg
  // are optional for a viewer; `require_all` asks for them and for the
  // Unicode entries too.
  bool Load(const char* path, bool require_all, std::string* error) {
    return Loaded(LoadLibraryA(path), path, require_all, error);
  }
  bool Load(const wchar_t* path, bool require_all, std::string* error) {
    return Loaded(LoadLibraryW(path), Utf8(path).c_str(), require_all, error);
  }

  // Whether the plug-in has the Unicode entries a host needs for files:
  // IsSupportedW, GetPictureInfoW and GetPictureW.
  bool HasUnicodeEntries() const {
    return IsSupportedW != nullptr && GetPictureInfoW != nullptr && GetPictureW != nullptr;
  }

  void Unload() {
    if (module != nullptr) FreeLibrary(module);
    *this = Plugin();
  }

 private:
  bool Loaded(HMODULE loaded, const char* path, bool require_all, std::string* error) {
    module = loaded;
    if (module == nullptr) {
      const DWORD code = GetLastError();
      *error = std::string("LoadLibrary(") + path + ") failed, error " + std::to_string(code);
      if (code == ERROR_BAD_EXE_FORMAT) {
        *error += sizeof(void*) == 8 ? " (not an x64 module: a 64-bit host loads .sph files)"
                                     : " (not a 32-bit module: a 32-bit host loads .spi files)";
      }
      return false;
    }
    Find("DllEntryPoint", &DllEntryPoint);
    Find("GetPluginInfo", &GetPluginInfo);
    Find("IsSupported", &IsSupported);
    Find("GetPictureInfo", &GetPictureInfo);
    Find("GetPicture", &GetPicture);
    Find("GetPreview", &GetPreview);
    Find("ConfigurationDlg", &ConfigurationDlg);
    Find("GetPluginInfoW", &GetPluginInfoW);
    Find("IsSupportedW", &IsSupportedW);
    Find("GetPictureInfoW", &GetPictureInfoW);
    Find("GetPictureW", &GetPictureW);
    Find("GetPreviewW", &GetPreviewW);
    if (!missing_.empty() && (require_all || MissingViewerEntry())) {
      *error = std::string("exports not found:") + missing_;
      Unload();
      return false;
    }
    return true;
  }

  template <typename Fn>
  void Find(const char* name, Fn* entry) {
    FARPROC proc = GetProcAddress(module, name);
    // Through the generic function type, which converts to any other.
    *entry = reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(proc));
    if (proc == nullptr) missing_ += std::string(" ") + name;
  }

  bool MissingViewerEntry() const {
    return GetPluginInfo == nullptr || IsSupported == nullptr ||
           GetPictureInfo == nullptr || GetPicture == nullptr;
  }

  std::string missing_;
};

// Bytes of colour table that follow a DIB's BITMAPINFOHEADER: taken from the
// header's own fields, as a viewer does, never from the size of the block.
inline size_t ColorTableBytes(const BITMAPINFOHEADER& header) {
  size_t entries = header.biClrUsed;
  if (entries == 0 && header.biBitCount >= 1 && header.biBitCount <= 8) {
    entries = size_t{1} << header.biBitCount;
  }
  size_t bytes = entries * sizeof(RGBQUAD);
  // Three masks follow a 40-byte header when the pixels are bit fields.
  if (header.biCompression == BI_BITFIELDS && header.biSize == sizeof(BITMAPINFOHEADER)) {
    bytes += 3 * sizeof(DWORD);
  }
  return bytes;
}

// Bytes of the pixel rows of an uncompressed DIB: rows padded to 4 bytes.
inline size_t PixelBytes(const BITMAPINFOHEADER& header) {
  const uint64_t width = header.biWidth < 0 ? 0 : static_cast<uint64_t>(header.biWidth);
  const int64_t height = header.biHeight;  // negative for top-down rows
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  const uint64_t stride = (width * header.biBitCount + 31) / 32 * 4;
  return static_cast<size_t>(stride * rows);
}

}  // namespace host
