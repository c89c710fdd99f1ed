// The module's version resource, read back the way Explorer's properties
// sheet and installers read it: GetFileVersionInfo and VerQueryValue.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/module/wine/host_test_support.h"

namespace {

using namespace host_test;

// One string of the resource's first language and code page.
std::wstring VersionString(const std::vector<uint8_t>& data, const wchar_t* name) {
  // Mirrors one entry of the Translation array, two 16-bit values in this order; VerQueryValueW
  // hands back a pointer into data, so nothing here is allocated or freed.
  struct Translation {
    WORD language;
    WORD code_page;
  }* translations = nullptr;
  UINT bytes = 0;
  // The size test keeps translations[0] from being read out of an empty or short array. Failure
  // returns a marker text, which makes the caller's comparison fail instead of stopping the test.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &bytes) ||
      bytes < sizeof(Translation)) {
    return L"(no translation)";
  }
  wchar_t path[128];
  // String tables are keyed by language and code page as four hex digits each, zero-padded: 0x0409
  // and 0x04b0 with FileVersion give \StringFileInfo\040904b0\FileVersion.
  swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
           translations[0].code_page, name);
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &length)) {
    return L"(missing)";
  }
  // Copies up to the first null, so the result stays valid after data is gone.
  return std::wstring(value);
}

TEST(VersionResource, NamesTheModuleItsVersionAndItsWidth) {
  const std::wstring module = Wide(g_plugin_path.c_str());
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(module.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
  std::vector<uint8_t> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(module.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_bytes = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_bytes));
  ASSERT_GE(fixed_bytes, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each half holds two 16-bit parts: version 1.2.3 gives 0x00010002 here and 0x00030000 below, so
  // the fourth part must be zero.
  const DWORD want_ms = (MKI_VERSION_MAJOR << 16) | MKI_VERSION_MINOR;
  const DWORD want_ls = DWORD(MKI_VERSION_PATCH) << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, want_ms);
  EXPECT_EQ(fixed->dwFileVersionLS, want_ls);
  EXPECT_EQ(fixed->dwProductVersionMS, want_ms);
  EXPECT_EQ(fixed->dwProductVersionLS, want_ls);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
  EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));

  const std::wstring version = Wide(MKI_VERSION_TEXT);
  EXPECT_TRUE(VersionString(data, L"FileVersion") == version);
  EXPECT_TRUE(VersionString(data, L"ProductVersion") == version);
  EXPECT_TRUE(VersionString(data, L"ProductName") == L"mki");
#ifdef _WIN64
  // The expected width and file name follow this test's own build, so it has to be run against a
  // module of the same bitness.
  const wchar_t* width = L"64-bit";
  const wchar_t* file_name = L"mki.sph";
#else
  const wchar_t* width = L"32-bit";
  const wchar_t* file_name = L"mki.spi";
#endif
  const std::wstring description = VersionString(data, L"FileDescription");
  EXPECT_NE(description.find(width), std::wstring::npos) << host::Utf8(description.c_str());
  EXPECT_NE(description.find(L"MAKI"), std::wstring::npos) << host::Utf8(description.c_str());
  EXPECT_TRUE(VersionString(data, L"OriginalFilename") == file_name);
  const std::wstring copyright = VersionString(data, L"LegalCopyright");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(copyright.rfind(L"Copyright", 0), 0u) << host::Utf8(copyright.c_str());
}

}  // namespace
