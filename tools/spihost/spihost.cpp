// spihost: drives an import-filter plug-in the way a viewer does and writes
// the decoded picture as a BMP file.
//
//   spihost PLUGIN FILE OUT.bmp
//
// Loads PLUGIN, prints its information texts, asks IsSupported about FILE's
// first 2 KB, prints the picture-information record, decodes FILE from
// offset 0 and writes the DIB to OUT.bmp. Exit status 0 only when the BMP was
// written; 1 when the plug-in refused; 2 for a usage or file error.
//
// Output goes through printf: console writes are lost when Wine's output is
// redirected.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/spihost/host_interface.h"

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

void PrintPluginInfo(const host::Plugin& plugin) {
  // Index 0 and 1, then pairs of pattern and name until the plug-in has no more.
  for (int index = 0; index < 64; ++index) {
    char text[kInfoTextBytes] = {};
    const int length = plugin.GetPluginInfo(index, text, sizeof text - 1);
    if (length <= 0 && index >= 4) break;
    std::printf("GetPluginInfo(%d): %d \"%s\"\n", index, length,
                Escaped(text, sizeof text).c_str());
  }
}

// The file's first bytes, zero-padded to the probe size; false when the
// file cannot be read. The file is closed again before the plug-in opens it.
bool ReadProbe(const char* path, std::vector<char>* probe) {
  probe->assign(kHeaderProbeBytes, 0);
  FILE* file = std::fopen(path, "rb");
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
bool WriteBmp(HLOCAL info_block, HLOCAL pixel_block, const char* path) {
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
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
      std::printf("error: cannot create %s\n", path);
      break;
    }
    bool ok = std::fwrite(&file_header, sizeof file_header, 1, out) == 1 &&
              std::fwrite(info, 1, info_bytes, out) == info_bytes &&
              std::fwrite(pixels, 1, image_bytes, out) == image_bytes;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
      std::printf("error: cannot write %s\n", path);
      break;
    }
    std::printf("wrote %s: %ldx%ld, %u bits, %lu bytes\n", path,
                static_cast<long>(header.biWidth), static_cast<long>(header.biHeight),
                static_cast<unsigned>(header.biBitCount),
                static_cast<unsigned long>(file_header.bfSize));
    written = true;
  } while (false);
  if (info != nullptr) LocalUnlock(info_block);
  if (pixels != nullptr) LocalUnlock(pixel_block);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::printf("usage: spihost PLUGIN FILE OUT.bmp\n");
    return 2;
  }
  const char* plugin_path = argv[1];
  const char* picture_path = argv[2];
  const char* bmp_path = argv[3];

  host::Plugin plugin;
  std::string error;
  if (!plugin.Load(plugin_path, false, &error)) {
    std::printf("error: %s\n", error.c_str());
    return 2;
  }
  std::printf("plug-in %s\n", plugin_path);
  PrintPluginInfo(plugin);

  std::vector<char> probe;
  if (!ReadProbe(picture_path, &probe)) {
    std::printf("error: cannot read %s\n", picture_path);
    plugin.Unload();
    return 2;
  }
  const int supported =
      plugin.IsSupported(picture_path, reinterpret_cast<ULONG_PTR>(probe.data()));
  std::printf("IsSupported(%s): %d (%s)\n", picture_path, supported,
              supported != 0 ? "yes" : "no");

  host::PictureInfo info = {};
  const int info_result = plugin.GetPictureInfo(picture_path, 0, host::kFromFile, &info);
  PrintResult("GetPictureInfo", info_result);
  if (info_result == host::kSuccess) {
    PrintPictureInfo(info);
    if (info.info_text != nullptr) LocalFree(info.info_text);
  }

  HLOCAL info_block = nullptr;
  HLOCAL pixel_block = nullptr;
  ProgressLog progress;
  const int picture_result =
      plugin.GetPicture(picture_path, 0, host::kFromFile, &info_block, &pixel_block,
                        RecordProgress, reinterpret_cast<LONG_PTR>(&progress));
  PrintResult("GetPicture", picture_result);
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
