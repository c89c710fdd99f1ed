#include "wic/registration.h"

#include <cwchar>
#include <initializer_list>

#include "maki/maki.h"
#include "wic/guids.h"
#include "wic/registry_edit.h"
#include "wic/version_info.h"

namespace mki_wic {
namespace {

constexpr wchar_t kFriendlyName[] = L"MAKI v1 Decoder (mki)";
constexpr wchar_t kAuthor[] = L"mki";
constexpr wchar_t kVersion[] = L"" MKI_WIC_VERSION;
constexpr wchar_t kMimeType[] = L"image/x-maki";
constexpr wchar_t kExtension[] = L".mki";
constexpr wchar_t kPerceivedType[] = L"image";
constexpr wchar_t kKind[] = L"picture";
constexpr uint8_t kSignature[MAKI_SIGNATURE_BYTES] = {'M', 'A', 'K', 'I', '0', '1'};
constexpr uint8_t kSignatureMask[MAKI_SIGNATURE_BYTES] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// The 32-bit and the x64 DLL register the same class. Each marks the class
// key it wrote with its own value (the DLL's path), so that either can tell
// whether the other is still registered, and whether the two share that key.
#ifdef _WIN64
constexpr wchar_t kOwnMark[] = L"mki x64";
constexpr wchar_t kOtherMark[] = L"mki x86";
constexpr REGSAM kOwnView = KEY_WOW64_64KEY;
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr wchar_t kOwnMark[] = L"mki x86";
constexpr wchar_t kOtherMark[] = L"mki x64";
constexpr REGSAM kOwnView = KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

struct Roots {
  HKEY hive;
  KeyPath classes;
  bool explorer_keys;  // Explorer reads its kind map and property handlers machine-wide only
};

Roots RootsOf(RegistrationScope scope) {
  if (scope == RegistrationScope::kMachine) {
    return {HKEY_LOCAL_MACHINE, KeyPath(L"Software\\Classes", kOwnView), true};
  }
  return {HKEY_CURRENT_USER, KeyPath(L"Software\\Classes", kOwnView), false};
}

// A function, not a static: a function-local static's guard would bring
// the threads runtime into the DLL.
KeyPath ExplorerRoot() {
  return KeyPath(L"Software\\Microsoft\\Windows\\CurrentVersion", kOwnView);
}

// What registration created outside the class key, one value named after
// the view and each key or value it created there, so that unregistering
// deletes that, in that view, and nothing else: the same path in the other
// view may be another program's. One record for both DLLs, in the 64-bit
// view (which 32-bit Windows, having no other, ignores).
KeyPath CreatedRecord() { return KeyPath(L"Software\\mki\\WIC decoder\\Created", KEY_WOW64_64KEY); }
KeyPath VendorKey() { return KeyPath(L"Software\\mki", KEY_WOW64_64KEY); }

// The paths, one place for writing and removing.
struct Keys {
  explicit Keys(const KeyPath& classes)
      : clsid(KeyPath(classes, L"CLSID"), kDecoderClsidText),
        server(clsid, L"InprocServer32"),
        formats(clsid, L"Formats"),
        format(formats, kPixelFormat4bppIndexedText),
        patterns(clsid, L"Patterns"),
        pattern(patterns, L"0"),
        category(KeyPath(classes, L"CLSID"), kDecoderCategoryText),
        instances(category, L"Instance"),
        instance(instances, kDecoderClsidText),
        extension(classes, kExtension),
        open_with(extension, L"OpenWithList"),
        photo_viewer(open_with, L"PhotoViewer.dll"),
        shell_ex(extension, L"ShellEx"),
        thumbnail(shell_ex, kThumbnailSlotText),
        preview(shell_ex, kPreviewSlotText),
        associations(KeyPath(classes, L"SystemFileAssociations"), kExtension),
        associations_shell_ex(associations, L"ShellEx"),
        menu_handlers(associations_shell_ex, L"ContextMenuHandlers"),
        preview_verb(menu_handlers, L"ShellImagePreview"),
        property_handler(KeyPath(ExplorerRoot(), L"PropertySystem\\PropertyHandlers"),
                         kExtension),
        kind_map(ExplorerRoot(), L"Explorer\\KindMap") {}

  KeyPath clsid, server, formats, format, patterns, pattern;
  KeyPath category, instances, instance;
  KeyPath extension, open_with, photo_viewer, shell_ex, thumbnail, preview;
  KeyPath associations, associations_shell_ex, menu_handlers, preview_verb;
  KeyPath property_handler, kind_map;
};

// Runs edits in order until one fails.
class Edits {
 public:
  void operator+=(LONG error) {
    if (error_ == ERROR_SUCCESS) error_ = error;
  }
  HRESULT result() const { return HRESULT_FROM_WIN32(error_); }

 private:
  LONG error_ = ERROR_SUCCESS;
};

// Explorer's keys and values for .mki: other programs may use them too, and
// both DLLs need them. At most 12 keys and 7 values.
struct SharedValue {
  const KeyPath* key;
  const wchar_t* name;
  const wchar_t* value;
};
struct Shared {
  const KeyPath* keys[12];  // parents before children
  size_t key_count;
  SharedValue values[7];
  size_t value_count;
};

Shared SharedOf(const Roots& roots, const Keys& k) {
  Shared shared = {{&k.extension, &k.open_with, &k.photo_viewer, &k.shell_ex, &k.thumbnail,
                    &k.preview, &k.associations, &k.associations_shell_ex, &k.menu_handlers,
                    &k.preview_verb},
                   10,
                   {{&k.extension, L"Content Type", kMimeType},
                    {&k.extension, L"PerceivedType", kPerceivedType},
                    {&k.thumbnail, L"", kPhotoThumbnailProviderText},
                    {&k.preview, L"", kPhotoViewerPreviewText},
                    {&k.preview_verb, L"", kPhotoViewerPreviewText}},
                   5};
  if (roots.explorer_keys) {
    shared.keys[shared.key_count++] = &k.property_handler;
    shared.keys[shared.key_count++] = &k.kind_map;
    shared.values[shared.value_count++] = {&k.property_handler, L"", kPhotoMetadataHandlerText};
    shared.values[shared.value_count++] = {&k.kind_map, kExtension, kKind};
  }
  return shared;
}

// A record name begins with the view ("64-bit\\key\\..."); earlier
// versions recorded no view ("key\\..."), which `view` 0 names.
KeyPath RecordKind(REGSAM view, const wchar_t* kind) {
  if (view == 0) return KeyPath(kind);
  return KeyPath(KeyPath(view == KEY_WOW64_64KEY ? L"64-bit" : L"32-bit"), kind);
}

// The record's name for a key, or for a value of a key, in one view.
KeyPath RecordName(const KeyPath& key, REGSAM view) {
  return KeyPath(RecordKind(view, L"key"), key.text());
}
KeyPath RecordName(const SharedValue& value, REGSAM view) {
  return KeyPath(KeyPath(RecordKind(view, L"value"), value.key->text()), value.name);
}

LONG Record(HKEY hive, const KeyPath& name) {
  return name.fits() ? SetDwordValue(hive, CreatedRecord(), name.text(), 1)
                     : ERROR_FILENAME_EXCED_RANGE;
}
bool Recorded(HKEY hive, const KeyPath& name) {
  return name.fits() && ValueExists(hive, CreatedRecord(), name.text());
}

HRESULT WriteClassKeys(HKEY hive, const Keys& keys, const wchar_t* dll_path) {
  Edits edits;
  // The class: COM finds the DLL here, WIC the decoder's description.
  edits += SetStringValue(hive, keys.clsid, L"", kFriendlyName);
  edits += SetStringValue(hive, keys.clsid, L"FriendlyName", kFriendlyName);
  edits += SetStringValue(hive, keys.clsid, L"Author", kAuthor);
  edits += SetStringValue(hive, keys.clsid, L"Vendor", kVendorText);
  edits += SetStringValue(hive, keys.clsid, L"ContainerFormat", kContainerFormatText);
  edits += SetStringValue(hive, keys.clsid, L"Version", kVersion);
  edits += SetStringValue(hive, keys.clsid, L"SpecVersion", L"1.0.0.0");
  edits += SetStringValue(hive, keys.clsid, L"MimeTypes", kMimeType);
  edits += SetStringValue(hive, keys.clsid, L"FileExtensions", kExtension);
  edits += SetDwordValue(hive, keys.clsid, L"SupportsAnimation", 0);
  edits += SetDwordValue(hive, keys.clsid, L"SupportsChromakey", 0);
  edits += SetDwordValue(hive, keys.clsid, L"SupportsLossless", 1);
  edits += SetDwordValue(hive, keys.clsid, L"SupportsMultiframe", 0);
  edits += SetStringValue(hive, keys.clsid, kOwnMark, dll_path);
  edits += SetStringValue(hive, keys.server, L"", dll_path);
  edits += SetStringValue(hive, keys.server, L"ThreadingModel", L"Both");
  edits += CreateRegistryKey(hive, keys.format);
  // The signature at offset 0; WIC ignores a pattern that has no mask.
  edits += SetDwordValue(hive, keys.pattern, L"Position", 0);
  edits += SetDwordValue(hive, keys.pattern, L"Length", MAKI_SIGNATURE_BYTES);
  edits += SetBinaryValue(hive, keys.pattern, L"Pattern", kSignature, sizeof kSignature);
  edits += SetBinaryValue(hive, keys.pattern, L"Mask", kSignatureMask, sizeof kSignatureMask);
  edits += SetDwordValue(hive, keys.pattern, L"EndOfStream", 0);
  // WIC looks for decoders in this category.
  edits += SetStringValue(hive, keys.instance, L"CLSID", kDecoderClsidText);
  edits += SetStringValue(hive, keys.instance, L"FriendlyName", kFriendlyName);
  return edits.result();
}

// Explorer: a .mki file is a picture, its thumbnail and preview come from
// the Photo handlers that serve every WIC format. Only what is missing is
// written, and recorded: a value another program set (or the other DLL)
// stays as it is. The file's default program (the extension's default
// value) is not taken from a viewer the user may have chosen.
HRESULT WriteSharedKeys(HKEY hive, const Shared& shared) {
  Edits edits;
  for (size_t i = 0; i < shared.key_count; ++i) {
    const KeyPath& key = *shared.keys[i];
    if (!KeyExists(hive, key)) {
      edits += CreateRegistryKey(hive, key);
      edits += Record(hive, RecordName(key, kOwnView));
    }
  }
  for (size_t i = 0; i < shared.value_count; ++i) {
    const SharedValue& value = shared.values[i];
    if (!ValueExists(hive, *value.key, value.name)) {
      edits += SetStringValue(hive, *value.key, value.name, value.value);
      edits += Record(hive, RecordName(value, kOwnView));
    }
  }
  return edits.result();
}

// A key that registration created in `view`, as this DLL reaches it. The
// .mki keys under Software\Classes are one key for both views, and Wine
// keeps one the 32-bit DLL made where only the 64-bit view opens it: a
// classes key the other view cannot open is this view's.
KeyPath WhereCreated(HKEY hive, const KeyPath& key, REGSAM view) {
  const KeyPath there = key.InView(view);
  if (view == kOwnView || KeyExists(hive, there)) return there;
  const wchar_t kClasses[] = L"Software\\Classes\\";
  const size_t length = sizeof kClasses / sizeof kClasses[0] - 1;
  if (_wcsnicmp(key.text(), kClasses, length) != 0) return there;
  return key.InView(kOwnView);
}

// The recorded keys and values (either DLL may have written them, each in
// its own view), each only in the view it was created in and only while it
// still holds what was written.
HRESULT RemoveSharedKeys(HKEY hive, const Shared& shared) {
  Edits edits;
  // A record without a view, from an earlier version, stands for both, as
  // that version removed it.
  for (REGSAM recorded : {kOwnView, kOtherView, REGSAM(0)}) {
    const REGSAM own_only[] = {recorded};
    const REGSAM both[] = {kOwnView, kOtherView};
    const REGSAM* views = recorded != 0 ? own_only : both;
    const size_t view_count = recorded != 0 ? 1 : 2;
    for (size_t i = 0; i < shared.value_count; ++i) {
      const SharedValue& value = shared.values[i];
      const KeyPath name = RecordName(value, recorded);
      if (!Recorded(hive, name)) continue;
      for (size_t v = 0; v < view_count; ++v) {
        const KeyPath key = WhereCreated(hive, *value.key, views[v]);
        if (StringValueIs(hive, key, value.name, value.value)) {
          edits += DeleteValue(hive, key, value.name);
        }
      }
      edits += DeleteValue(hive, CreatedRecord(), name.text());
    }
    for (size_t i = shared.key_count; i-- > 0;) {
      const KeyPath name = RecordName(*shared.keys[i], recorded);
      if (!Recorded(hive, name)) continue;
      for (size_t v = 0; v < view_count; ++v) {
        edits += DeleteKeyIfEmpty(hive, WhereCreated(hive, *shared.keys[i], views[v]));
      }
      edits += DeleteValue(hive, CreatedRecord(), name.text());
    }
  }
  edits += DeleteKeyIfEmpty(hive, CreatedRecord());
  edits += DeleteKeyIfEmpty(hive, KeyPath(VendorKey(), L"WIC decoder"));
  edits += DeleteKeyIfEmpty(hive, VendorKey());
  return edits.result();
}

// The class goes unless the other DLL's registration is in this very key
// (a view both share): then it stays, pointing at the other DLL, whose path
// `other_dll` is (null when the other's mark is not in this key).
HRESULT RemoveClassKeys(HKEY hive, const Keys& keys, const wchar_t* other_dll) {
  Edits edits;
  if (other_dll != nullptr) {
    edits += DeleteValue(hive, keys.clsid, kOwnMark);
    edits += SetStringValue(hive, keys.server, L"", other_dll);
    return edits.result();
  }
  edits += DeleteKeyTree(hive, keys.clsid);
  edits += DeleteKeyTree(hive, keys.instance);
  // The category is Windows'; in a per-user registration these two may be
  // only ours, and then go when empty.
  edits += DeleteKeyIfEmpty(hive, keys.instances);
  edits += DeleteKeyIfEmpty(hive, keys.category);
  return edits.result();
}

HRESULT RemoveKeys(const Roots& roots, const Keys& keys) {
  const HKEY hive = roots.hive;
  // Seen from this DLL's view or from the other's: one key shared or two.
  StringValue other_dll;
  const bool other_in_own_key = other_dll.Read(hive, keys.clsid, kOtherMark);
  const bool other_registered =
      other_in_own_key || ValueExists(hive, keys.clsid.InView(kOtherView), kOtherMark);
  const HRESULT classes = RemoveClassKeys(hive, keys, other_in_own_key ? other_dll.text() : nullptr);
  if (other_registered) return classes;
  const HRESULT shared = RemoveSharedKeys(hive, SharedOf(roots, keys));
  return FAILED(classes) ? classes : shared;
}

}  // namespace

HRESULT RegisterDecoder(RegistrationScope scope, const wchar_t* dll_path) {
  const Roots roots = RootsOf(scope);
  const Keys keys(roots.classes);
  HRESULT hr = WriteClassKeys(roots.hive, keys, dll_path);
  if (SUCCEEDED(hr)) hr = WriteSharedKeys(roots.hive, SharedOf(roots, keys));
  if (FAILED(hr)) RemoveKeys(roots, keys);
  return hr;
}

HRESULT UnregisterDecoder(RegistrationScope scope) {
  const Roots roots = RootsOf(scope);
  return RemoveKeys(roots, Keys(roots.classes));
}

bool IsRegistered(RegistrationScope scope) {
  const Roots roots = RootsOf(scope);
  return KeyExists(roots.hive, Keys(roots.classes).clsid);
}

}  // namespace mki_wic
