// The identities this decoder registers and answers to. The CLSID, the
// container format and the vendor are mki's own; the rest are Windows'
// (written out so that no import library has to supply them).
#pragma once

#include <windows.h>

namespace mki_wic {

// {EB871A29-B636-4F54-857C-693B7AF75DC8}: the decoder's class.
constexpr GUID kDecoderClsid = {0xeb871a29, 0xb636, 0x4f54,
                                {0x85, 0x7c, 0x69, 0x3b, 0x7a, 0xf7, 0x5d, 0xc8}};
// {652435D4-F0DF-4E8F-AE45-8F883AD02460}: the MAKI v1 container format.
constexpr GUID kContainerFormatMaki = {0x652435d4, 0xf0df, 0x4e8f,
                                       {0xae, 0x45, 0x8f, 0x88, 0x3a, 0xd0, 0x24, 0x60}};
// {8B559862-E306-4F20-8962-9BB999AE1F85}: mki as a WIC vendor.
constexpr GUID kVendorMki = {0x8b559862, 0xe306, 0x4f20,
                             {0x89, 0x62, 0x9b, 0xb9, 0x99, 0xae, 0x1f, 0x85}};

// GUID_WICPixelFormat4bppIndexed: the frame's pixel format.
constexpr GUID kPixelFormat4bppIndexed = {0x6fddc324, 0x4e03, 0x4bfe,
                                          {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x03}};
// CLSID_WICImagingFactory, for the component info WIC builds from the registry.
constexpr GUID kImagingFactoryClsid = {0xcacaf262, 0x9370, 0x4615,
                                       {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

// Registry spellings of the GUIDs above and of the Windows components the
// registration points at.
constexpr wchar_t kDecoderClsidText[] = L"{EB871A29-B636-4F54-857C-693B7AF75DC8}";
constexpr wchar_t kContainerFormatText[] = L"{652435D4-F0DF-4E8F-AE45-8F883AD02460}";
constexpr wchar_t kVendorText[] = L"{8B559862-E306-4F20-8962-9BB999AE1F85}";
constexpr wchar_t kPixelFormat4bppIndexedText[] = L"{6FDDC324-4E03-4BFE-B185-3D77768DC903}";
// CATID_WICBitmapDecoders: the category WIC enumerates to find decoders.
constexpr wchar_t kDecoderCategoryText[] = L"{7ED96837-96F0-4812-B211-F13C24117ED3}";
// IThumbnailProvider's shell extension slot and the Photo Thumbnail Provider
// that serves every WIC picture format in it.
constexpr wchar_t kThumbnailSlotText[] = L"{E357FCCD-A995-4576-B01F-234630154E96}";
constexpr wchar_t kPhotoThumbnailProviderText[] = L"{C7657C4A-9F68-40FA-A4DF-96BC08EB3551}";
// IPreviewHandler's slot (Explorer's preview pane), and the Photo Viewer's
// image preview that serves it and the "Preview" verb (ShellImagePreview).
constexpr wchar_t kPreviewSlotText[] = L"{8895B1C6-B41F-4C1C-A562-0D564250836F}";
constexpr wchar_t kPhotoViewerPreviewText[] = L"{FFE2A43C-56B9-4BF5-9A79-CC6D4285608A}";
// The Photo Metadata Handler: gives Explorer a WIC picture's dimensions.
constexpr wchar_t kPhotoMetadataHandlerText[] = L"{A38B883C-1682-497E-97B0-0A3A9E801682}";

}  // namespace mki_wic
