#include "wic/registration.h"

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

struct Roots {
  HKEY hive;
  KeyPath classes;
  bool explorer_keys;  // Explorer reads its kind map and property handlers machine-wide only
};

Roots RootsOf(RegistrationScope scope) {
  if (scope == RegistrationScope::kMachine) {
    return {HKEY_LOCAL_MACHINE, KeyPath(L"Software\\Classes"), true};
  }
  return {HKEY_CURRENT_USER, KeyPath(L"Software\\Classes"), false};
}

// A function, not a static: a function-local static's guard would bring
// the threads runtime into the DLL.
KeyPath ExplorerRoot() { return KeyPath(L"Software\\Microsoft\\Windows\\CurrentVersion"); }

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

HRESULT WriteKeys(const Roots& roots, const Keys& keys, const wchar_t* dll_path) {
  const HKEY hive = roots.hive;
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

  // Explorer: a .mki file is a picture, its thumbnail and preview come from
  // the Photo handlers that serve every WIC format. The file's default
  // program (the extension's default value) is not taken from a viewer the
  // user may have chosen.
  edits += SetStringValue(hive, keys.extension, L"Content Type", kMimeType);
  edits += SetStringValue(hive, keys.extension, L"PerceivedType", kPerceivedType);
  edits += CreateRegistryKey(hive, keys.photo_viewer);
  edits += SetStringValue(hive, keys.thumbnail, L"", kPhotoThumbnailProviderText);
  edits += SetStringValue(hive, keys.preview, L"", kPhotoViewerPreviewText);
  edits += SetStringValue(hive, keys.preview_verb, L"", kPhotoViewerPreviewText);
  if (roots.explorer_keys) {
    edits += SetStringValue(hive, keys.property_handler, L"", kPhotoMetadataHandlerText);
    edits += SetStringValue(hive, keys.kind_map, kExtension, kKind);
  }
  return edits.result();
}

// Deletes the key when its default value is still `value`.
LONG DeleteKeyIfOurs(HKEY hive, const KeyPath& key, const wchar_t* value) {
  if (!StringValueIs(hive, key, L"", value)) return ERROR_SUCCESS;
  return DeleteKeyTree(hive, key);
}

LONG DeleteValueIfOurs(HKEY hive, const KeyPath& key, const wchar_t* name, const wchar_t* value) {
  if (!StringValueIs(hive, key, name, value)) return ERROR_SUCCESS;
  return DeleteValue(hive, key, name);
}

HRESULT RemoveKeys(const Roots& roots, const Keys& keys) {
  const HKEY hive = roots.hive;
  Edits edits;
  edits += DeleteKeyTree(hive, keys.clsid);
  edits += DeleteKeyTree(hive, keys.instance);
  // The category is Windows'; in a per-user registration these two may be
  // only ours, and then go when empty.
  edits += DeleteKeyIfEmpty(hive, keys.instances);
  edits += DeleteKeyIfEmpty(hive, keys.category);

  if (StringValueIs(hive, keys.extension, L"Content Type", kMimeType)) {
    edits += DeleteValue(hive, keys.extension, L"Content Type");
    edits += DeleteValueIfOurs(hive, keys.extension, L"PerceivedType", kPerceivedType);
  }
  edits += DeleteKeyIfEmpty(hive, keys.photo_viewer);
  edits += DeleteKeyIfOurs(hive, keys.thumbnail, kPhotoThumbnailProviderText);
  edits += DeleteKeyIfOurs(hive, keys.preview, kPhotoViewerPreviewText);
  edits += DeleteKeyIfOurs(hive, keys.preview_verb, kPhotoViewerPreviewText);
  for (const KeyPath* emptied : {&keys.open_with, &keys.shell_ex, &keys.extension,
                                 &keys.menu_handlers, &keys.associations_shell_ex,
                                 &keys.associations}) {
    edits += DeleteKeyIfEmpty(hive, *emptied);
  }
  if (roots.explorer_keys) {
    edits += DeleteKeyIfOurs(hive, keys.property_handler, kPhotoMetadataHandlerText);
    edits += DeleteValueIfOurs(hive, keys.kind_map, kExtension, kKind);
  }
  return edits.result();
}

}  // namespace

HRESULT RegisterDecoder(RegistrationScope scope, const wchar_t* dll_path) {
  const Roots roots = RootsOf(scope);
  const Keys keys(roots.classes);
  const HRESULT hr = WriteKeys(roots, keys, dll_path);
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
