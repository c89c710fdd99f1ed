// The shared helpers, and main: the run's phase picks the tests.
//
//   wic_decoder_test [gtest flags] PHASE DLL FIXTURES_DIR SAMPLES_DIR REGRESSIONS_DIR
//
// PHASE is what regsvr32 did just before: "machine" (registered for the
// machine; everything but the other phases' tests), "user" (registered for
// the current user only), "unregistered", or one of the steps around other
// programs' values ("others_planted", "others_registered",
// "others_unregistered", "others_removed").
#include <initguid.h>  // defines WIC's GUIDs in this file

#include "tests/wic/wic_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace wic_test {
namespace {

// Stays empty until main fills it, so helpers that use its folders must not run during static
// initialisation, for example to list the parameters of a test suite in a global.
Run g_run;

}  // namespace

const GUID kDecoderClsid = {0xeb871a29, 0xb636, 0x4f54,
                            {0x85, 0x7c, 0x69, 0x3b, 0x7a, 0xf7, 0x5d, 0xc8}};
const GUID kContainerFormatMaki = {0x652435d4, 0xf0df, 0x4e8f,
                                   {0xae, 0x45, 0x8f, 0x88, 0x3a, 0xd0, 0x24, 0x60}};
const GUID kVendorMki = {0x8b559862, 0xe306, 0x4f20,
                         {0x89, 0x62, 0x9b, 0xb9, 0x99, 0xae, 0x1f, 0x85}};
// The same CLSID as kDecoderClsid in the braced form that registry keys use; the two must change
// together.
const wchar_t kDecoderClsidText[] = L"{EB871A29-B636-4F54-857C-693B7AF75DC8}";

const Run& TheRun() { return g_run; }

// The lambda runs once, on the first call, and its result is kept even when it is null, so a
// failed creation is not tried again. The first call must therefore come after main's
// CoInitializeEx. Callers borrow the pointer: the single reference is released by main.
IWICImagingFactory* Factory() {
  static IWICImagingFactory* factory = [] {
    IWICImagingFactory* made = nullptr;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                     IID_PPV_ARGS(&made));
    return made;
  }();
  return factory;
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Looks at the two folders themselves and not below them, so the golden subfolder is never
// entered. Directory order is unspecified, hence the sort, which keeps test order the same from
// run to run.
std::vector<std::string> AllPictures() {
  std::vector<std::string> paths;
  for (const std::string& dir : {g_run.fixtures_dir, g_run.samples_dir}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".mki") paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> AllRegressionInputs() {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(g_run.regressions_dir)) {
    // The encoder's inputs are GIF, JPEG, PNG... files: the system's own
    // decoders take those, and their answers are not this decoder's.
    if (entry.path().parent_path().filename() == "encode_input") continue;
    if (entry.is_regular_file() && entry.path().filename() != "README.md") {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

// Converts char by char with no code page, which is right for ASCII text; paths passed through
// here should be ASCII.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The folder is made on the first call and its name carries the process ID, so parallel runs do
// not share files. GetTempPathW's result already ends in a backslash, which is why one is added
// only before `name`.
std::wstring ScratchPath(const std::wstring& name) {
  static const std::wstring dir = [] {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring made = std::wstring(temp) + L"mki-wic-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(made.c_str(), nullptr);
    return made;
  }();
  return dir + L"\\" + name;
}

// Problems are recorded with EXPECT and do not stop the caller: if the golden file or its frame
// cannot be opened, the result comes back with double_width set and the palette and pixels empty.
Expected GoldenDecode(const std::string& path) {
  Expected expected = {};
  const Bytes picture = ReadBytes(path);
  // Bit 0 of byte 39 is the density bit. The size test comes first, so a picture of 39 bytes or
  // fewer reads as not double width.
  expected.double_width = picture.size() > 39 && (picture[39] & 1) != 0;
  const std::wstring golden = Widen(g_run.fixtures_dir + "/golden/" + BaseName(path) + ".png");
  ComPtr<IWICBitmapDecoder> decoder;
  EXPECT_EQ(Factory()->CreateDecoderFromFilename(golden.c_str(), nullptr, GENERIC_READ,
                                                 WICDecodeMetadataCacheOnDemand, &decoder),
            S_OK)
      << "no golden picture for " << path;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (!decoder || decoder->GetFrame(0, &frame) != S_OK) return expected;
  WICPixelFormatGUID format = {};
  EXPECT_EQ(frame->GetPixelFormat(&format), S_OK);
  EXPECT_EQ(format, GUID_WICPixelFormat4bppIndexed) << "the golden PNGs are 4-bit palette PNGs";

  ComPtr<IWICPalette> palette;
  EXPECT_EQ(Factory()->CreatePalette(&palette), S_OK);
  EXPECT_EQ(frame->CopyPalette(palette.Get()), S_OK);
  expected.palette.assign(16, 0);
  UINT count = 0;
  EXPECT_EQ(palette->GetColors(16, expected.palette.data(), &count), S_OK);
  EXPECT_EQ(count, 16u);

  EXPECT_EQ(CopyAll(frame.Get(), 4, &expected.packed4), S_OK);
  // Splits each byte into two pixels, the left one from the high nibble: 0x3A becomes 3, then 10.
  // A 320-byte row thus becomes 640 bytes.
  expected.index8.resize(expected.packed4.size() * 2);
  for (size_t i = 0; i < expected.packed4.size(); ++i) {
    expected.index8[2 * i] = expected.packed4[i] >> 4;
    expected.index8[2 * i + 1] = expected.packed4[i] & 15;
  }
  // WIC's own converter makes the BGRA pixels from the PNG frame, so this reference does not pass
  // through the decoder under test either.
  ComPtr<IWICBitmapSource> bgra;
  EXPECT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), &bgra), S_OK);
  if (bgra) {
    EXPECT_EQ(CopyAll(bgra.Get(), 32, &expected.bgra8), S_OK);
  }
  return expected;
}

// A decode error is recorded as a test failure, but the buffer is returned all the same, zeroed
// wherever nothing was written. The options start zeroed, so fields not set here are 0.
Bytes LibraryPacked4(const Bytes& picture) {
  Bytes packed4(maki_row_bytes(MAKI_FORMAT_PACKED4) * MAKI_HEIGHT, 0);
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_PACKED4;
  EXPECT_EQ(maki_decode(picture.data(), picture.size(), packed4.data(), packed4.size(), &options),
            MAKI_OK);
  return packed4;
}

ComPtr<IStream> MemoryStream(const Bytes& bytes) {
  // A movable block of zero bytes comes back discarded and cannot be locked, so empty input still
  // asks for one byte.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (block == nullptr) return nullptr;
  void* data = GlobalLock(block);
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
  GlobalUnlock(block);
  ComPtr<IStream> stream;
  // TRUE hands the block to the stream, which frees it on its last release. Only when creation
  // fails does the block still belong to this function.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return nullptr;
  }
  // The block is larger than asked for when empty: the stream's size is
  // what the picture is.
  ULARGE_INTEGER size;
  size.QuadPart = bytes.size();
  stream->SetSize(size);
  return stream;
}

// Returns WIC's own HRESULT unchecked, so tests can expect failures as well.
// ReleaseAndGetAddressOf drops a decoder already held in `decoder`, so one pointer can serve
// several calls.
HRESULT DecoderFromBytes(const Bytes& bytes, ComPtr<IWICBitmapDecoder>* decoder) {
  ComPtr<IStream> stream = MemoryStream(bytes);
  if (!stream) return E_OUTOFMEMORY;
  return Factory()->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            decoder->ReleaseAndGetAddressOf());
}

ComPtr<IWICBitmapDecoder> DirectDecoder() {
  ComPtr<IWICBitmapDecoder> decoder;
  EXPECT_EQ(CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)),
            S_OK);
  return decoder;
}

HRESULT CopyAll(IWICBitmapSource* source, int bits_per_pixel, Bytes* pixels) {
  UINT width = 0, height = 0;
  HRESULT hr = source->GetSize(&width, &height);
  if (FAILED(hr)) return hr;
  // Rounds up to whole bytes: 640 pixels at 4 bits give (2560 + 7) / 8 = 320, and 3 pixels give 19
  // / 8 = 2.
  const UINT stride = (width * bits_per_pixel + 7) / 8;
  pixels->assign(size_t{stride} * height, 0);
  // The null rectangle means the whole picture.
  return source->CopyPixels(nullptr, stride, static_cast<UINT>(pixels->size()), pixels->data());
}

// Any failure to open the key counts as absent, a refused access included.
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

namespace {

// Asks for type and size first, then for the data. RRF_NOEXPAND leaves REG_EXPAND_SZ values as
// stored, so they do not pass for REG_SZ. A value of another type is reported like a missing one,
// and `data` is then untouched.
bool ReadValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD wanted_type,
               Bytes* data) {
  DWORD type = 0, size = 0;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != wanted_type) {
    return false;
  }
  data->assign(size, 0);
  return RegGetValueW(root, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                      data->empty() ? nullptr : data->data(), &size) == ERROR_SUCCESS;
}

}  // namespace

bool ReadString(HKEY root, const std::wstring& path, const wchar_t* name, std::wstring* value) {
  Bytes data;
  if (!ReadValue(root, path, name, REG_SZ, &data)) return false;
  // The size is in bytes and includes the terminator, which the loop below strips: "ab" arrives as
  // 6 bytes, 3 characters, and ends as 2.
  const size_t chars = data.size() / sizeof(wchar_t);
  value->assign(reinterpret_cast<const wchar_t*>(data.data()), chars);
  while (!value->empty() && value->back() == L'\0') value->pop_back();
  return true;
}

bool ReadDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD* value) {
  Bytes data;
  // The length is checked because the copy below writes straight into the caller's four bytes.
  if (!ReadValue(root, path, name, REG_DWORD, &data) || data.size() != sizeof(DWORD)) return false;
  std::copy(data.begin(), data.end(), reinterpret_cast<uint8_t*>(value));
  return true;
}

bool ReadBinary(HKEY root, const std::wstring& path, const wchar_t* name, Bytes* value) {
  return ReadValue(root, path, name, REG_BINARY, value);
}

bool ValueExists(HKEY root, const std::wstring& path, const wchar_t* name) {
  return RegGetValueW(root, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS;
}

}  // namespace wic_test

int main(int argc, char** argv) {
  // Must come before the count: it removes gtest's own flags from argv, leaving the program name
  // and five arguments, hence 6.
  testing::InitGoogleTest(&argc, argv);
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: wic_decoder_test [gtest flags] PHASE DLL "
                 "FIXTURES_DIR SAMPLES_DIR REGRESSIONS_DIR\n");
    return 2;
  }
  // Each phase runs the tests of one registry state; a filter on the
  // command line picks among them.
  const std::string phase = argv[1];
  const char* filter = nullptr;
  // The leading minus makes this an exclusion: every test runs but those of the other phases. The
  // other filters name the one suite to run.
  if (phase == "machine") filter = "-UserRegistration.*:Unregistered.*:OthersValues*";
  else if (phase == "user") filter = "UserRegistration.*";
  else if (phase == "unregistered") filter = "Unregistered.*";
  else if (phase == "others_planted") filter = "OthersValuesPlanted.*";
  else if (phase == "others_registered") filter = "OthersValuesRegistered.*";
  else if (phase == "others_unregistered") filter = "OthersValuesUnregistered.*";
  else if (phase == "others_removed") filter = "OthersValuesRemoved.*";
  if (filter == nullptr) {
    std::fprintf(stderr, "wic_decoder_test: unknown phase %s\n", argv[1]);
    return 2;
  }
  // "*" is gtest's default and is taken to mean that no filter was given. Any other filter
  // replaces the phase's filter and is not combined with it.
  const std::string given = GTEST_FLAG_GET(filter);
  if (given != "*") filter = nullptr;
  if (filter != nullptr) GTEST_FLAG_SET(filter, filter);

  wchar_t full[MAX_PATH * 4];
  const std::wstring dll = wic_test::Widen(argv[2]);
  // Makes a relative DLL path absolute, so it can be compared with full paths.
  GetFullPathNameW(dll.c_str(), MAX_PATH * 4, full, nullptr);
  wic_test::g_run.dll_path = full;
  wic_test::g_run.fixtures_dir = argv[3];
  wic_test::g_run.samples_dir = argv[4];
  wic_test::g_run.regressions_dir = argv[5];

  // Has to precede RUN_ALL_TESTS, since the tests create COM objects through Factory().
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int status = RUN_ALL_TESTS();
  // The factory must go before CoUninitialize, which may unload the DLL its code lives in. If no
  // test used the factory, this call creates it and releases it at once.
  if (wic_test::Factory() != nullptr) wic_test::Factory()->Release();
  CoUninitialize();
  return status;
}
