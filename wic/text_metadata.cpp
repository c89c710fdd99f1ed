#include "wic/text_metadata.h"

#include <cwchar>

#include "wic/guids.h"
#include "wic/name_list.h"

namespace mki_wic {
namespace {

constexpr wchar_t kRootLocation[] = L"/";
const wchar_t* const kTextNames[] = {kTextQueryName};

// The header text as UTF-16 in task memory, as a PROPVARIANT's VT_LPWSTR
// owns it. The library reads the Shift_JIS (U+FFFD for bytes with no
// character, the same on every Windows whatever its code pages); UTF-8 to
// UTF-16 cannot fail on what it gives.
HRESULT TextAsWide(const maki_info& info, wchar_t** text) {
  char utf8[MAKI_TEXT_UTF8_BYTES];
  const int length =
      static_cast<int>(maki_text_to_utf8(info.text, info.text_length, utf8, sizeof utf8));
  const int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8, length, nullptr, 0);
  if (wide_length <= 0) return HRESULT_FROM_WIN32(GetLastError());
  *text = static_cast<wchar_t*>(CoTaskMemAlloc((wide_length + 1) * sizeof(wchar_t)));
  if (*text == nullptr) return E_OUTOFMEMORY;
  MultiByteToWideChar(CP_UTF8, 0, utf8, length, *text, wide_length);
  (*text)[wide_length] = L'\0';
  return S_OK;
}

}  // namespace

HRESULT TextMetadata::Create(DecodedPicture* picture, IWICMetadataQueryReader** reader) {
  *reader = Make(picture);
  return *reader == nullptr ? E_OUTOFMEMORY : S_OK;
}

TextMetadata::TextMetadata(DecodedPicture* picture) : picture_(picture) {
  picture_->AddRef();
}

TextMetadata::~TextMetadata() {
  picture_->Release();
}

HRESULT TextMetadata::GetContainerFormat(GUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = kContainerFormatMaki;
  return S_OK;
}

HRESULT TextMetadata::GetLocation(UINT max_length, WCHAR* location, UINT* actual_length) {
  if (actual_length == nullptr) return E_INVALIDARG;
  const UINT length = static_cast<UINT>(std::wcslen(kRootLocation) + 1);
  *actual_length = length;
  if (location == nullptr) return S_OK;
  if (max_length < length) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  std::wmemcpy(location, kRootLocation, length);
  return S_OK;
}

HRESULT TextMetadata::GetMetadataByName(LPCWSTR name, PROPVARIANT* value) {
  if (name == nullptr) return E_INVALIDARG;
  if (!HasText() || _wcsicmp(name, kTextQueryName) != 0) return WINCODEC_ERR_PROPERTYNOTFOUND;
  if (value == nullptr) return S_OK;  // asked only whether it is there
  PropVariantInit(value);
  wchar_t* text = nullptr;
  const HRESULT hr = TextAsWide(picture_->info(), &text);
  if (FAILED(hr)) return hr;
  value->vt = VT_LPWSTR;
  value->pwszVal = text;
  return S_OK;
}

HRESULT TextMetadata::GetEnumerator(IEnumString** names) {
  if (names == nullptr) return E_INVALIDARG;
  return CreateNameList(kTextNames, HasText() ? 1 : 0, 0, names);
}

}  // namespace mki_wic
