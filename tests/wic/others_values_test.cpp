// Other programs' .mki values around a registration, machine-wide and for
// the user: registering leaves each as it was (a value that holds
// something else, and one that happens to hold what mki would write), and
// unregistering deletes what mki wrote and none of them. The session runs
// the phases in order: planted, registered (twice), unregistered, removed.
#include <gtest/gtest.h>

#include "tests/wic/wic_test_support.h"

namespace wic_test {
namespace {

const std::wstring kExtension = L"Software\\Classes\\.mki";
const std::wstring kThumbnailSlot = kExtension + L"\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
const std::wstring kPreviewSlot = kExtension + L"\\ShellEx\\{8895B1C6-B41F-4C1C-A562-0D564250836F}";
const std::wstring kAssociations = L"Software\\Classes\\SystemFileAssociations\\.mki";
const std::wstring kPreviewVerb = kAssociations + L"\\ShellEx\\ContextMenuHandlers\\ShellImagePreview";
const std::wstring kKindMap = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";

struct Planted {
  HKEY root;
  std::wstring key;
  const wchar_t* name;
  std::wstring value;
};

// What another viewer set up before mki came: its own MIME type and
// thumbnail handler, the same preview verb mki uses, and its own kind.
std::vector<Planted> PlantedValues() {
  std::vector<Planted> planted;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    planted.push_back({root, kExtension, L"Content Type", L"image/x-other-viewer"});
    planted.push_back({root, kThumbnailSlot, L"", L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"});
    planted.push_back({root, kPreviewVerb, L"", L"{FFE2A43C-56B9-4BF5-9A79-CC6D4285608A}"});
  }
  planted.push_back({HKEY_LOCAL_MACHINE, kKindMap, L".mki", L"document"});
  return planted;
}

void ExpectPlantedAsTheyWere() {
  for (const Planted& p : PlantedValues()) {
    std::wstring value;
    EXPECT_TRUE(ReadString(p.root, p.key, p.name, &value) && value == p.value)
        << (p.root == HKEY_LOCAL_MACHINE ? "HKLM\\" : "HKCU\\") << p.key.c_str() << " " << p.name
        << " is now '" << value.c_str() << "'";
  }
}

TEST(OthersValuesPlanted, Plant) {
  for (const Planted& p : PlantedValues()) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(p.root, p.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD size = static_cast<DWORD>((p.value.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, p.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(p.value.c_str()),
                             size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
}

// What mki needs and nobody else set is there; the rest is the other's.
TEST(OthersValuesRegistered, OnlyMissingValuesAreWritten) {
  ExpectPlantedAsTheyWere();
  std::wstring value;
  EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, kExtension, L"PerceivedType", &value) && value == L"image");
  EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, kPreviewSlot, L"", &value) &&
              value == L"{FFE2A43C-56B9-4BF5-9A79-CC6D4285608A}");
}

TEST(OthersValuesUnregistered, OnlyWhatMkiWroteIsDeleted) {
  ExpectPlantedAsTheyWere();
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_FALSE(ValueExists(root, kExtension, L"PerceivedType"));
    EXPECT_FALSE(KeyExists(root, kPreviewSlot));
    EXPECT_FALSE(KeyExists(root, kExtension + L"\\OpenWithList"));
    EXPECT_FALSE(KeyExists(root, L"Software\\Classes\\CLSID\\" + std::wstring(kDecoderClsidText)));
    EXPECT_FALSE(KeyExists(root, L"Software\\mki", KEY_WOW64_64KEY));
  }
}

TEST(OthersValuesRemoved, Remove) {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const std::wstring& key : {kExtension, kAssociations}) {
      const LONG error = RegDeleteTreeW(root, key.c_str());
      EXPECT_TRUE(error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) << error;
      RegDeleteKeyW(root, key.c_str());
    }
  }
  HKEY kind_map = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKindMap.c_str(), 0, KEY_SET_VALUE, &kind_map) == ERROR_SUCCESS) {
    RegDeleteValueW(kind_map, L".mki");
    RegCloseKey(kind_map);
  }
}

}  // namespace
}  // namespace wic_test
