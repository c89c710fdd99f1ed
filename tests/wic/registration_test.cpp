// What regsvr32 left in the registry, and what WIC and COM make of it: in
// the machine phase every key machine-wide, in the user phase every class
// key for the current user alone, and after unregistering none at all.
// The keys are written out here, not taken from the DLL's code.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/wic/wic_test_support.h"

namespace wic_test {
namespace {

// Reads the registry back under a chosen root and compares it with tables of expected values, then
// asks WIC and COM whether they find the decoder through those keys. One table serves the
// machine-wide test, the per-user test and the one without machine rights, which differ in the
// root they pass. Most tests change nothing and rely on the state left before they start, so each
// suite must run in its own phase. The last test is the exception: it registers and unregisters
// through the DLL's exports, with three of its registry imports redirected, and ends by checking
// that no key is left.
const std::wstring kClasses = L"Software\\Classes\\";
// Has no kClasses prefix, so the same path works directly under HKEY_CLASSES_ROOT and, with
// kClasses in front, under the machine's or the user's hive.
const std::wstring kClsid = L"CLSID\\" + std::wstring(kDecoderClsidText);
const std::wstring kCategory = L"CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}";
const std::wstring kInstance = kCategory + L"\\Instance\\" + kDecoderClsidText;
// A full path from the root, as is kKindMap: these two lie outside Software\Classes and must not
// get the kClasses prefix.
const std::wstring kPropertyHandler =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.mki";
const std::wstring kKindMap = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
const std::wstring kFriendlyName = L"MAKI v1 Decoder (mki)";

// Ignores case because GUID texts and file paths mean the same in either case, so a DLL path
// spelled with another drive-letter case still matches.
bool SameText(const std::wstring& a, const std::wstring& b) {
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// Neither check ends the test, so one run over a whole table reports each wrong value instead of
// stopping at the first.
void ExpectString(HKEY root, const std::wstring& key, const wchar_t* name,
                  const std::wstring& want) {
  std::wstring value;
  EXPECT_TRUE(ReadString(root, key, name, &value)) << "no REG_SZ " << key.c_str() << " " << name;
  EXPECT_TRUE(SameText(value, want)) << key.c_str() << " " << name << ": " << value.c_str();
}

// Every key and value the registration writes under a classes root.
void ExpectClassKeys(HKEY root) {
  const std::wstring clsid = kClasses + kClsid;
  // An empty name stands for the key's default value. The InprocServer32 row compares with the
  // path of the DLL under test, so a registration that points at another copy fails.
  const struct {
    std::wstring key;
    const wchar_t* name;
    std::wstring value;
  } strings[] = {
      {clsid, L"", kFriendlyName},
      {clsid, L"FriendlyName", kFriendlyName},
      {clsid, L"Author", L"mki"},
      {clsid, L"Vendor", L"{8B559862-E306-4F20-8962-9BB999AE1F85}"},
      {clsid, L"ContainerFormat", L"{652435D4-F0DF-4E8F-AE45-8F883AD02460}"},
      {clsid, L"Version", L"1.0.0.0"},
      {clsid, L"SpecVersion", L"1.0.0.0"},
      {clsid, L"MimeTypes", L"image/x-maki"},
      {clsid, L"FileExtensions", L".mki"},
      {clsid + L"\\InprocServer32", L"", TheRun().dll_path},
      {clsid + L"\\InprocServer32", L"ThreadingModel", L"Both"},
      {kClasses + kInstance, L"CLSID", kDecoderClsidText},
      {kClasses + kInstance, L"FriendlyName", kFriendlyName},
      {kClasses + L".mki", L"Content Type", L"image/x-maki"},
      {kClasses + L".mki", L"PerceivedType", L"image"},
      {kClasses + L".mki\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}", L"",
       L"{C7657C4A-9F68-40FA-A4DF-96BC08EB3551}"},
      {kClasses + L".mki\\ShellEx\\{8895B1C6-B41F-4C1C-A562-0D564250836F}", L"",
       L"{FFE2A43C-56B9-4BF5-9A79-CC6D4285608A}"},
      {kClasses + L"SystemFileAssociations\\.mki\\ShellEx\\ContextMenuHandlers\\ShellImagePreview",
       L"", L"{FFE2A43C-56B9-4BF5-9A79-CC6D4285608A}"},
  };
  for (const auto& s : strings) ExpectString(root, s.key, s.name, s.value);

  // Position 0 and Length 6 must agree with the six pattern bytes checked below; EndOfStream 0
  // means that the position counts from the start of the file.
  const struct {
    std::wstring key;
    const wchar_t* name;
    DWORD value;
  } dwords[] = {
      {clsid, L"SupportsAnimation", 0},     {clsid, L"SupportsChromakey", 0},
      {clsid, L"SupportsLossless", 1},      {clsid, L"SupportsMultiframe", 0},
      {clsid + L"\\Patterns\\0", L"Position", 0}, {clsid + L"\\Patterns\\0", L"Length", 6},
      {clsid + L"\\Patterns\\0", L"EndOfStream", 0},
  };
  for (const auto& d : dwords) {
    // Several expected values are 0, so the variable starts as something no row expects: a read
    // that leaves it untouched cannot pass for a stored 0.
    DWORD value = 0xdeadbeef;
    EXPECT_TRUE(ReadDword(root, d.key, d.name, &value)) << d.key.c_str() << " " << d.name;
    EXPECT_EQ(value, d.value) << d.key.c_str() << " " << d.name;
  }

  Bytes pattern, mask;
  EXPECT_TRUE(ReadBinary(root, clsid + L"\\Patterns\\0", L"Pattern", &pattern));
  EXPECT_EQ(pattern, (Bytes{'M', 'A', 'K', 'I', '0', '1'}));
  EXPECT_TRUE(ReadBinary(root, clsid + L"\\Patterns\\0", L"Mask", &mask));
  // A mask byte of 0xff makes all eight bits of the file's byte count, so a file matches only when
  // it begins with exactly MAKI01.
  EXPECT_EQ(mask, Bytes(6, 0xff));
  // The information is in the key's name here, so it is enough that the key exists.
  EXPECT_TRUE(KeyExists(root, clsid + L"\\Formats\\{6FDDC324-4E03-4BFE-B185-3D77768DC903}"));
  EXPECT_TRUE(KeyExists(root, kClasses + L".mki\\OpenWithList\\PhotoViewer.dll"));
  // The file's default program is not taken over.
  EXPECT_FALSE(ValueExists(root, kClasses + L".mki", L""));
}

// Kept out of ExpectClassKeys because that also runs for HKEY_CURRENT_USER, where these two values
// must be absent.
void ExpectMachineExplorerKeys() {
  ExpectString(HKEY_LOCAL_MACHINE, kPropertyHandler, L"", L"{A38B883C-1682-497E-97B0-0A3A9E801682}");
  ExpectString(HKEY_LOCAL_MACHINE, kKindMap, L".mki", L"picture");
}

// A decode through WIC's factory, as any host makes it.
void ExpectWicDecodes() {
  ComPtr<IWICBitmapDecoder> decoder;
  const std::wstring path = Widen(TheRun().samples_dir + "/coffee.mki");
  // No decoder is named: WIC has to pick one from what is registered, so success here shows that
  // the registration itself is enough. A failed ASSERT leaves this helper only, and the calling
  // test goes on.
  ASSERT_EQ(Factory()->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                 WICDecodeMetadataCacheOnDemand, &decoder),
            S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  Bytes pixels;
  ASSERT_EQ(CopyAll(frame.Get(), 4, &pixels), S_OK);
  EXPECT_TRUE(pixels == GoldenDecode(TheRun().samples_dir + "/coffee.mki").packed4);
}

// Walks the decoders WIC lists by default and looks for the class ID. An enumerator that cannot be
// created counts as not listed.
bool ListedAmongDecoders() {
  ComPtr<IEnumUnknown> components;
  if (Factory()->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault,
                                           &components) != S_OK) {
    return false;
  }
  ComPtr<IUnknown> item;
  ULONG fetched = 0;
  // ReleaseAndGetAddressOf drops the item of the round before; passing the bare address would
  // overwrite the pointer and leak one reference a round. Next answers S_FALSE at the end of the
  // list, which ends the loop.
  while (components->Next(1, item.ReleaseAndGetAddressOf(), &fetched) == S_OK) {
    ComPtr<IWICComponentInfo> info;
    CLSID clsid = {};
    if (SUCCEEDED(item.As(&info)) && info->GetCLSID(&clsid) == S_OK && clsid == kDecoderClsid) {
      return true;
    }
  }
  return false;
}

// Wraps the info getters that share the shape (size, buffer, actual length). A failure becomes a
// text that no test expects, so the comparison fails and shows why.
std::wstring InfoText(const std::function<HRESULT(UINT, WCHAR*, UINT*)>& get) {
  WCHAR text[256] = {};
  UINT actual = 0;
  if (get(256, text, &actual) != S_OK) return L"(failed)";
  return text;
}

// The user's hive must stay empty too: HKEY_CLASSES_ROOT puts a user's class before the machine's,
// so a copy there would hide the keys just checked.
TEST(MachineRegistration, EveryKeyWritten) {
  ExpectClassKeys(HKEY_LOCAL_MACHINE);
  ExpectMachineExplorerKeys();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClasses + kClsid));
}

TEST(MachineRegistration, OnlyInTheDllsOwnRegistryView) {
  // A 32-bit DLL in the 32-bit view, an x64 one in the 64-bit view.
  const REGSAM own = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  const REGSAM other = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  // CLSID is among the keys that Windows keeps apart for 32-bit and 64-bit programs, so it can
  // tell which view was written.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClasses + kClsid, own));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClasses + kClsid, other));
}

// Starts from a decoder object and goes back to its description through GetDecoderInfo. The
// answers must equal the values that ExpectClassKeys finds under the CLSID key, such as the author
// mki.
TEST(MachineRegistration, WicDescribesTheDecoderFromTheRegistry) {
  ASSERT_TRUE(ListedAmongDecoders());
  ComPtr<IWICBitmapDecoder> decoder = DirectDecoder();
  ComPtr<IWICBitmapDecoderInfo> info;
  ASSERT_EQ(decoder->GetDecoderInfo(&info), S_OK);
  CLSID clsid = {};
  EXPECT_EQ(info->GetCLSID(&clsid), S_OK);
  EXPECT_EQ(clsid, kDecoderClsid);
  GUID guid = {};
  EXPECT_EQ(info->GetVendorGUID(&guid), S_OK);
  EXPECT_EQ(guid, kVendorMki);
  EXPECT_EQ(info->GetContainerFormat(&guid), S_OK);
  EXPECT_EQ(guid, kContainerFormatMaki);
  EXPECT_EQ(InfoText([&](UINT n, WCHAR* t, UINT* a) { return info->GetFriendlyName(n, t, a); }),
            kFriendlyName);
  EXPECT_EQ(InfoText([&](UINT n, WCHAR* t, UINT* a) { return info->GetAuthor(n, t, a); }), L"mki");
  EXPECT_EQ(InfoText([&](UINT n, WCHAR* t, UINT* a) { return info->GetVersion(n, t, a); }),
            L"1.0.0.0");
  EXPECT_EQ(InfoText([&](UINT n, WCHAR* t, UINT* a) { return info->GetMimeTypes(n, t, a); }),
            L"image/x-maki");
  EXPECT_EQ(InfoText([&](UINT n, WCHAR* t, UINT* a) { return info->GetFileExtensions(n, t, a); }),
            L".mki");
  // Has room for four although one is expected, so that a surplus format shows in the count.
  GUID formats[4] = {};
  UINT count = 0;
  EXPECT_EQ(info->GetPixelFormats(4, formats, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(formats[0], GUID_WICPixelFormat4bppIndexed);
  BOOL matches = FALSE;
  const Bytes picture = ReadBytes(TheRun().fixtures_dir + "/flat.mki");
  EXPECT_EQ(info->MatchesPattern(MemoryStream(picture).Get(), &matches), S_OK);
  EXPECT_TRUE(matches);
  // Five bytes are one short of the six-byte pattern. Such a stream is no match, yet no error
  // either: the call still answers S_OK. The flag is TRUE from the check before, so FALSE here
  // must have been written by this call. The fixture must hold at least five bytes.
  EXPECT_EQ(info->MatchesPattern(MemoryStream(Bytes(picture.begin(), picture.begin() + 5)).Get(),
                                 &matches),
            S_OK);
  EXPECT_FALSE(matches);
}

TEST(MachineRegistration, VersionResource) {
  const std::wstring& dll = TheRun().dll_path;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  Bytes data(size);
  ASSERT_TRUE(GetFileVersionInfoW(dll.c_str(), 0, size, data.data()));
  // VerQueryValueW hands out pointers into data, so they are not freed and hold only as long as
  // that buffer does.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word is the major number and the low word the minor, so 0x00010000 reads as 1.0; the
  // zero in the LS half adds .0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  // Looks up one entry of the string block for a single language and code page. A missing entry
  // gives (none), which fails the equality checks and the searches below alike.
  auto string_of = [&](const wchar_t* name) {
    wchar_t* text = nullptr;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &length)) {
      return std::wstring(L"(none)");
    }
    return std::wstring(text);
  };
  // Taken from the test's own pointer size, so test and DLL must be built for the same width: a
  // 64-bit build expects mki-wic64.dll and (64-bit).
  const std::wstring bits = sizeof(void*) == 8 ? L"64" : L"32";
  EXPECT_EQ(string_of(L"OriginalFilename"), L"mki-wic" + bits + L".dll");
  EXPECT_NE(string_of(L"FileDescription").find(L"(" + bits + L"-bit)"), std::wstring::npos);
  EXPECT_EQ(string_of(L"FileVersion"), L"1.0.0");  // as the Susie modules state it
  EXPECT_EQ(string_of(L"ProductName"), L"mki");
  EXPECT_NE(string_of(L"LegalCopyright").find(L"MIT"), std::wstring::npos);
}

TEST(UserRegistration, EveryClassKeyForTheUserAlone) {
  ExpectClassKeys(HKEY_CURRENT_USER);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClasses + kClsid));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClasses + kInstance));
  // Explorer's kind map and property handlers are machine-wide keys: Explorer
  // reads no copy of them in the user's hive, so a user gets neither.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_FALSE(KeyExists(root, kPropertyHandler));
    EXPECT_FALSE(ValueExists(root, kKindMap, L".mki"));
  }
}

// Windows shows the user's classes in HKEY_CLASSES_ROOT, where COM and WIC
// look; Wine 8 shows the machine's only, so there this cannot run.
TEST(UserRegistration, WicFindsAndUsesItWhereTheUsersClassesAreSeen) {
  std::wstring name;
  // Probes one value of the user's registration through the merged view. The path goes without
  // kClasses, since this root is already the classes key.
  if (!ReadString(HKEY_CLASSES_ROOT, kClsid, L"FriendlyName", &name)) {
    GTEST_SKIP() << "HKEY_CLASSES_ROOT here does not show HKEY_CURRENT_USER\\Software\\Classes";
  }
  EXPECT_TRUE(ListedAmongDecoders());
  ExpectWicDecodes();
}

TEST(Unregistered, NothingIsFound) {
  EXPECT_FALSE(ListedAmongDecoders());
  ComPtr<IWICBitmapDecoder> decoder;
  const std::wstring path = Widen(TheRun().samples_dir + "/coffee.mki");
  // The sample file is there, so the error must come from the search for a decoder. The
  // CoCreateInstance call below asks COM by class ID, without WIC's list.
  EXPECT_EQ(Factory()->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                 WICDecodeMetadataCacheOnDemand, &decoder),
            WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_EQ(CoCreateInstance(kDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)),
            REGDB_E_CLASSNOTREG);
}

// Shared by the plain check after unregistering and by the test without rights, which calls it
// once its own registration is undone.
void ExpectNoKeyLeft() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    // The keys themselves must be gone, so an empty key left behind fails as well. This needs a
    // machine where no other program has values under .mki.
    for (const std::wstring& key : {kClsid, kInstance, std::wstring(L".mki"),
                                    std::wstring(L"SystemFileAssociations\\.mki")}) {
      EXPECT_FALSE(KeyExists(root, kClasses + key)) << key.c_str();
    }
    EXPECT_FALSE(KeyExists(root, kPropertyHandler));
    EXPECT_FALSE(ValueExists(root, kKindMap, L".mki"));
  }
  // The per-user registration made the category's keys; they went with it.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClasses + kCategory));
  // Windows' own decoders are still listed in the category.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClasses + kCategory + L"\\Instance"));
}

TEST(Unregistered, NoKeyIsLeft) { ExpectNoKeyLeft(); }

// A user who is not an administrator (or not elevated): Windows lets them
// read HKEY_LOCAL_MACHINE and refuses every change there. Wine lets anyone
// write it, so the DLL's own registry calls are answered so.
bool ChangesMachineKeys(HKEY root, REGSAM access) {
  // Looks at the rights asked for, not at the key: KEY_READ has none of these bits and passes,
  // while KEY_WRITE has two of them and is refused.
  return root == HKEY_LOCAL_MACHINE &&
         (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | WRITE_DAC | WRITE_OWNER)) != 0;
}
// Refuses even a key that exists, since this call may create one. The signature and calling
// convention must match RegCreateKeyExW, because the DLL calls this through its import slot. The
// real function is reached through the test program's own imports, which stay as they are, so
// there is no endless recursion.
LONG WINAPI CreateKeyAsUser(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR kind, DWORD options,
                            REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY key,
                            LPDWORD disposition) {
  if (root == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  return RegCreateKeyExW(root, path, reserved, kind, options, access, security, key, disposition);
}
// Lets plain reads of the machine keys through, unlike the create and delete replacements, which
// refuse that root outright.
LONG WINAPI OpenKeyAsUser(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
  if (ChangesMachineKeys(root, access)) return ERROR_ACCESS_DENIED;
  return RegOpenKeyExW(root, path, options, access, key);
}
LONG WINAPI DeleteKeyAsUser(HKEY root, LPCWSTR path, REGSAM view, DWORD reserved) {
  if (root == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  return RegDeleteKeyExW(root, path, view, reserved);
}

// Points the module's import of `name` from ADVAPI32.dll at `to`; returns
// the address it had (nullptr when the module imports no such entry).
void* RedirectImport(HMODULE module, const char* name, void* to) {
  // A module handle is the address where the image is mapped, and the offsets in its headers count
  // from there, hence base + offset throughout.
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // The list of imported DLLs has no count; an entry with a zero Name ends it.
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "ADVAPI32.dll") != 0) continue;
    // Two arrays run in step: names says what each import is called, slots holds the address the
    // loader filled in. The name has to come from the first, because loading overwrote the second.
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name; its value is a number, not an offset, and must not be
      // followed.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
      DWORD was = 0;
      // The slot may lie in a read-only page, so it is made writable for the change and then gets
      // its old protection back. If that is refused, the slot keeps its address and the caller
      // gets nullptr.
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was)) {
        return nullptr;
      }
      void* before = reinterpret_cast<void*>(slots->u1.Function);
      // Changes this module's calls alone; other modules, the test program among them, have slots
      // of their own.
      slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(to);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
      // Passing this address back in as the new target undoes the redirection.
      return before;
    }
  }
  return nullptr;
}

// Registering without those rights, as regsvr32 does: it registers for the
// user instead, and unregistering it needs no rights either.
TEST(Unregistered, WithoutRightsToTheMachineKeysItRegistersForTheUser) {
  HMODULE dll = LoadLibraryW(TheRun().dll_path.c_str());
  ASSERT_NE(dll, nullptr);
  const struct {
    const char* name;
    void* as_user;
  } redirected[] = {
      {"RegCreateKeyExW", reinterpret_cast<void*>(&CreateKeyAsUser)},
      {"RegOpenKeyExW", reinterpret_cast<void*>(&OpenKeyAsUser)},
      {"RegDeleteKeyExW", reinterpret_cast<void*>(&DeleteKeyAsUser)},
  };
  // Runs parallel to redirected: a nullptr is stored too, so that index i means the same function
  // in both when the addresses are put back.
  std::vector<void*> real;
  for (const auto& r : redirected) {
    real.push_back(RedirectImport(dll, r.name, r.as_user));
    EXPECT_NE(real.back(), nullptr) << r.name;
  }
  using Entry = HRESULT(STDAPICALLTYPE*)();
  const auto register_server =
      reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
  const auto unregister_server =
      reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, "DllUnregisterServer")));
  ASSERT_NE(register_server, nullptr);
  ASSERT_NE(unregister_server, nullptr);
  // Must succeed although changes to the machine keys are refused, which is what makes the DLL
  // turn to the user's hive.
  EXPECT_EQ(register_server(), S_OK);
  {
    SCOPED_TRACE("registered without rights");
    // These checks use the test program's own registry calls, which are not redirected, so they
    // see what was really written.
    ExpectClassKeys(HKEY_CURRENT_USER);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClasses + kClsid));
  }
  // Runs while the redirections are still in place; otherwise it would not show that unregistering
  // manages without machine rights.
  EXPECT_EQ(unregister_server(), S_OK);
  // FreeLibrary may only drop one of several references to the DLL, so the real addresses go back
  // first: a module that stays loaded must not keep calling the replacements.
  for (size_t i = 0; i < real.size(); ++i) {
    if (real[i] != nullptr) RedirectImport(dll, redirected[i].name, real[i]);
  }
  {
    SCOPED_TRACE("unregistered");
    ExpectNoKeyLeft();
  }
  FreeLibrary(dll);
}

}  // namespace
}  // namespace wic_test
