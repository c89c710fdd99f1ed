// spihost: drives an import-filter plug-in the way a viewer does and writes
// the decoded picture as a BMP file.
//
//   spihost [--ansi] PLUGIN FILE OUT.bmp
//
// Loads PLUGIN, prints its information texts, asks IsSupported about FILE's
// first 2 KB, prints the picture-information record, decodes FILE from
// offset 0 and writes the DIB to OUT.bmp. Exit status 0 only when the BMP was
// written; 1 when the plug-in refused; 2 for a usage or file error.
//
// The arguments are taken as UTF-16 (wmain), so any file name reaches the
// plug-in whole: when it has the Unicode entries (IsSupportedW,
// GetPictureInfoW, GetPictureW) they get the name as it is; otherwise the
// ANSI entries get it in the system's code page, which fails for a name
// with characters the code page lacks. --ansi uses the ANSI entries even
// when the Unicode ones are there. spihost.exe (32-bit) loads .spi modules,
// spihost64.exe (x64) loads .sph modules.
//
// Output goes through printf, names in UTF-8: console writes are lost when
// Wine's output is redirected.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/module/spihost/host_interface.h"

namespace {

constexpr size_t kHeaderProbeBytes = 2048;  // what viewers hand IsSupported
constexpr int kInfoTextBytes = 256;

struct ProgressLog {
  int calls = 0;
  int first_numerator = 0;
  int first_denominator = 0;
  int last_numerator = 0;
  int last_denominator = 0;
};

int WINAPI RecordProgress(int numerator, int denominator, LONG_PTR data) {
  ProgressLog* log = reinterpret_cast<ProgressLog*>(data);
  if (log->calls == 0) {
    log->first_numerator = numerator;
    log->first_denominator = denominator;
  }
  ++log->calls;
  log->last_numerator = numerator;
  log->last_denominator = denominator;
  return 0;
}

void PrintResult(const char* entry, int result) {
  std::printf("%s: %d (%s)\n", entry, result, host::ResultName(result));
}

// Prints header text as it comes, escaping what is not printable ASCII
// (MAKI texts are often Shift-JIS).
std::string Escaped(const char* text, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  return out;
}

void PrintPluginInfo(const host::Plugin& plugin, bool wide) {
  // Index 0 and 1, then pairs of pattern and name until the plug-in has no more.
  for (int index = 0; index < 64; ++index) {
    std::string shown;
    int length = 0;
    if (wide) {
      wchar_t text[kInfoTextBytes] = {};
      length = plugin.GetPluginInfoW(index, text, kInfoTextBytes - 1);
      const std::string utf8 = host::Utf8(text);
      shown = Escaped(utf8.c_str(), utf8.size());
    } else {
      char text[kInfoTextBytes] = {};
      length = plugin.GetPluginInfo(index, text, sizeof text - 1);
      shown = Escaped(text, sizeof text);
    }
    if (length <= 0 && index >= 4) break;
    std::printf("GetPluginInfo%s(%d): %d \"%s\"\n", wide ? "W" : "", index, length,
                shown.c_str());
  }
}

// The file's first bytes, zero-padded to the probe size; false when the
// file cannot be read. The file is closed again before the plug-in opens it.
bool ReadProbe(const wchar_t* path, std::vector<char>* probe) {
  probe->assign(kHeaderProbeBytes, 0);
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return false;
  std::fread(probe->data(), 1, probe->size(), file);
  std::fclose(file);
  return true;
}

void PrintPictureInfo(const host::PictureInfo& info) {
  std::printf("  left %ld top %ld width %ld height %ld density %ux%u depth %d\n",
              static_cast<long>(info.left), static_cast<long>(info.top),
              static_cast<long>(info.width), static_cast<long>(info.height),
              static_cast<unsigned>(info.x_density), static_cast<unsigned>(info.y_density),
              static_cast<int>(info.color_depth));
  if (info.info_text == nullptr) {
    std::printf("  text: none\n");
    return;
  }
  const char* text = static_cast<const char*>(LocalLock(info.info_text));
  const size_t size = LocalSize(info.info_text);
  if (text != nullptr) {
    std::printf("  text: \"%s\" (block of %lu bytes)\n", Escaped(text, size).c_str(),
                static_cast<unsigned long>(size));
    LocalUnlock(info.info_text);
  }
}

// Writes the two blocks as a BMP: file header, the info block's header and
// colour table, then the rows. False, with the reason printed, when the
// blocks do not hold what their header says.
bool WriteBmp(HLOCAL info_block, HLOCAL pixel_block, const wchar_t* path) {
  const size_t info_size = LocalSize(info_block);
  const size_t pixel_size = LocalSize(pixel_block);
  const BYTE* info = static_cast<const BYTE*>(LocalLock(info_block));
  const BYTE* pixels = static_cast<const BYTE*>(LocalLock(pixel_block));
  bool written = false;
  do {
    if (info == nullptr || pixels == nullptr) {
      std::printf("error: a DIB block cannot be locked\n");
      break;
    }
    BITMAPINFOHEADER header;
    if (info_size < sizeof header) {
      std::printf("error: info block of %lu bytes holds no BITMAPINFOHEADER\n",
                  static_cast<unsigned long>(info_size));
      break;
    }
    std::memcpy(&header, info, sizeof header);
    const size_t table_bytes = host::ColorTableBytes(header);
    const size_t info_bytes = header.biSize + table_bytes;
    if (header.biSize < sizeof header || info_bytes > info_size) {
      std::printf("error: header of %lu bytes and colour table of %lu do not fit the "
                  "%lu-byte info block\n",
                  static_cast<unsigned long>(header.biSize),
                  static_cast<unsigned long>(table_bytes),
                  static_cast<unsigned long>(info_size));
      break;
    }
    const bool uncompressed =
        header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS;
    const size_t image_bytes = uncompressed ? host::PixelBytes(header) : header.biSizeImage;
    if (image_bytes == 0 || image_bytes > pixel_size) {
      std::printf("error: %ldx%ld at %u bits needs %lu bytes, the pixel block has %lu\n",
                  static_cast<long>(header.biWidth), static_cast<long>(header.biHeight),
                  static_cast<unsigned>(header.biBitCount),
                  static_cast<unsigned long>(image_bytes),
                  static_cast<unsigned long>(pixel_size));
      break;
    }
    BITMAPFILEHEADER file_header = {};
    file_header.bfType = 0x4D42;  // "BM"
    file_header.bfOffBits = static_cast<DWORD>(sizeof file_header + info_bytes);
    file_header.bfSize = static_cast<DWORD>(file_header.bfOffBits + image_bytes);
    FILE* out = _wfopen(path, L"wb");
    if (out == nullptr) {
      std::printf("error: cannot create %s\n", host::Utf8(path).c_str());
      break;
    }
    bool ok = std::fwrite(&file_header, sizeof file_header, 1, out) == 1 &&
              std::fwrite(info, 1, info_bytes, out) == info_bytes &&
              std::fwrite(pixels, 1, image_bytes, out) == image_bytes;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
      std::printf("error: cannot write %s\n", host::Utf8(path).c_str());
      break;
    }
    std::printf("wrote %s: %ldx%ld, %u bits, %lu bytes\n", host::Utf8(path).c_str(),
                static_cast<long>(header.biWidth), static_cast<long>(header.biHeight),
                static_cast<unsigned>(header.biBitCount),
                static_cast<unsigned long>(file_header.bfSize));
    written = true;
  } while (false);
  if (info != nullptr) LocalUnlock(info_block);
  if (pixels != nullptr) LocalUnlock(pixel_block);
  return written;
}

// The name in the system's ANSI code page, for a plug-in without the
// Unicode entries; false when some character has no ANSI form.
bool AnsiName(const wchar_t* name, std::string* ansi) {
  BOOL lossy = FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0,
                                        nullptr, &lossy);
  if (bytes <= 0 || lossy) return false;
  ansi->assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, &(*ansi)[0], bytes, nullptr,
                      &lossy);
  ansi->resize(static_cast<size_t>(bytes) - 1);
  return !lossy;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool force_ansi = false;
  if (argc > 1 && std::wcscmp(argv[1], L"--ansi") == 0) {
    force_ansi = true;
    --argc;
    ++argv;
  }
  if (argc != 4) {
    std::printf("usage: spihost [--ansi] PLUGIN FILE OUT.bmp\n");
    return 2;
  }
  const wchar_t* plugin_path = argv[1];
  const wchar_t* picture_path = argv[2];
  const wchar_t* bmp_path = argv[3];
  const std::string picture_utf8 = host::Utf8(picture_path);

  host::Plugin plugin;
  std::string error;
  if (!plugin.Load(plugin_path, false, &error)) {
    std::printf("error: %s\n", error.c_str());
    return 2;
  }
  const bool wide = plugin.HasUnicodeEntries() && !force_ansi;
  std::printf("plug-in %s\n", host::Utf8(plugin_path).c_str());
  std::printf("entries: %s\n", wide ? "Unicode (IsSupportedW, GetPictureInfoW, GetPictureW)"
                                     : "ANSI (IsSupported, GetPictureInfo, GetPicture)");
  PrintPluginInfo(plugin, wide && plugin.GetPluginInfoW != nullptr);

  std::string ansi_path;
  if (!wide && !AnsiName(picture_path, &ansi_path)) {
    std::printf("error: %s has characters the ANSI code page lacks, and the ANSI entries "
                "are in use\n", picture_utf8.c_str());
    plugin.Unload();
    return 2;
  }

  std::vector<char> probe;
  if (!ReadProbe(picture_path, &probe)) {
    std::printf("error: cannot read %s\n", picture_utf8.c_str());
    plugin.Unload();
    return 2;
  }
  const ULONG_PTR header = reinterpret_cast<ULONG_PTR>(probe.data());
  const int supported = wide ? plugin.IsSupportedW(picture_path, header)
                             : plugin.IsSupported(ansi_path.c_str(), header);
  std::printf("IsSupported%s(%s): %d (%s)\n", wide ? "W" : "", picture_utf8.c_str(),
              supported, supported != 0 ? "yes" : "no");

  host::PictureInfo info = {};
  const int info_result =
      wide ? plugin.GetPictureInfoW(picture_path, 0, host::kFromFile, &info)
           : plugin.GetPictureInfo(ansi_path.c_str(), 0, host::kFromFile, &info);
  PrintResult(wide ? "GetPictureInfoW" : "GetPictureInfo", info_result);
  if (info_result == host::kSuccess) {
    PrintPictureInfo(info);
    if (info.info_text != nullptr) LocalFree(info.info_text);
  }

  HLOCAL info_block = nullptr;
  HLOCAL pixel_block = nullptr;
  ProgressLog progress;
  const LONG_PTR progress_data = reinterpret_cast<LONG_PTR>(&progress);
  const int picture_result =
      wide ? plugin.GetPictureW(picture_path, 0, host::kFromFile, &info_block, &pixel_block,
                                RecordProgress, progress_data)
           : plugin.GetPicture(ansi_path.c_str(), 0, host::kFromFile, &info_block,
                               &pixel_block, RecordProgress, progress_data);
  PrintResult(wide ? "GetPictureW" : "GetPicture", picture_result);
  std::printf("  progress: %d calls", progress.calls);
  if (progress.calls > 0) {
    std::printf(", first %d/%d, last %d/%d", progress.first_numerator,
                progress.first_denominator, progress.last_numerator,
                progress.last_denominator);
  }
  std::printf("\n");

  bool written = false;
  if (picture_result == host::kSuccess && info_block != nullptr && pixel_block != nullptr) {
    written = WriteBmp(info_block, pixel_block, bmp_path);
  } else if (picture_result == host::kSuccess) {
    std::printf("error: success without both DIB blocks\n");
  }
  // The blocks are the host's whatever the result.
  if (info_block != nullptr) LocalFree(info_block);
  if (pixel_block != nullptr) LocalFree(pixel_block);
  plugin.Unload();
  return written ? 0 : 1;
}
