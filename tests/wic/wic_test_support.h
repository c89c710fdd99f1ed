// What the WIC decoder's tests share: the run's paths, WIC's own factory,
// the golden pictures to compare against, memory streams and registry
// probes.
#pragma once

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "maki/maki.h"

namespace wic_test {

using Bytes = std::vector<uint8_t>;
using Microsoft::WRL::ComPtr;

// From the command line: the DLL as regsvr32 was given it, and the folders
// holding the fixtures, the samples and the kept fuzz inputs.
struct Run {
  std::wstring dll_path;
  std::string fixtures_dir;
  std::string samples_dir;
  std::string regressions_dir;
};
const Run& TheRun();

// The decoder's identities, as the test knows them (not from the DLL).
extern const GUID kDecoderClsid;
extern const GUID kContainerFormatMaki;
extern const GUID kVendorMki;
extern const wchar_t kDecoderClsidText[];

// WIC's imaging factory, created once for the process (multithreaded COM).
IWICImagingFactory* Factory();

Bytes ReadBytes(const std::string& path);
// Every *.mki of the fixtures and the samples, by path.
std::vector<std::string> AllPictures();
// Every file in the folders of the kept fuzz inputs, by path.
std::vector<std::string> AllRegressionInputs();
std::string BaseName(const std::string& path);
// A scratch folder of the process's own, for copies of pictures.
std::wstring ScratchPath(const std::wstring& name);
std::wstring Widen(const std::string& text);

// What a picture decodes to.
struct Expected {
  std::vector<WICColor> palette;  // 16 opaque colours
  bool double_width;              // the header's density bit
  Bytes packed4;                  // 400 rows of 320 bytes
  Bytes index8;                   // 400 rows of 640 bytes
  Bytes bgra8;                    // 400 rows of 2560 bytes
};
// The committed golden picture of the fixture or sample at `path` (by its
// name: fixtures_dir/golden/NAME.png), read through WIC's own PNG decoder,
// so that a fault of the codec fails these tests instead of agreeing with
// itself.
Expected GoldenDecode(const std::string& path);
// The library's own 4-bit pixels (as Expected::packed4), for damaged or
// hand-laid pictures that have no golden picture.
Bytes LibraryPacked4(const Bytes& picture);

// A stream over a copy of `bytes` in global memory (ole32's).
ComPtr<IStream> MemoryStream(const Bytes& bytes);

// Opens `bytes` with WIC's factory over a memory stream.
HRESULT DecoderFromBytes(const Bytes& bytes, ComPtr<IWICBitmapDecoder>* decoder);
// The decoder's class made directly, not found by WIC.
ComPtr<IWICBitmapDecoder> DirectDecoder();

// All of a source's pixels at the tight stride for `bits_per_pixel`.
HRESULT CopyAll(IWICBitmapSource* source, int bits_per_pixel, Bytes* pixels);

// Registry probes, in this process's registry view unless `view` says
// otherwise (KEY_WOW64_32KEY, KEY_WOW64_64KEY).
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0);
bool ReadString(HKEY root, const std::wstring& path, const wchar_t* name, std::wstring* value);
bool ReadDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD* value);
bool ReadBinary(HKEY root, const std::wstring& path, const wchar_t* name, Bytes* value);
bool ValueExists(HKEY root, const std::wstring& path, const wchar_t* name);

}  // namespace wic_test
