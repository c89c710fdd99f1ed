// The frame's metadata: the header text, decoded from Shift_JIS, under the
// query name "/Text" as a VT_LPWSTR. A picture whose text is empty has no
// names.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include "wic/com_object.h"
#include "wic/decoded_picture.h"

namespace mki_wic {

constexpr wchar_t kTextQueryName[] = L"/Text";

class TextMetadata final : public ComObject<TextMetadata, IWICMetadataQueryReader> {
 public:
  static HRESULT Create(DecodedPicture* picture, IWICMetadataQueryReader** reader);

  // IWICMetadataQueryReader
  HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override;
  HRESULT STDMETHODCALLTYPE GetLocation(UINT max_length, WCHAR* location,
                                        UINT* actual_length) override;
  HRESULT STDMETHODCALLTYPE GetMetadataByName(LPCWSTR name, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetEnumerator(IEnumString** names) override;

 private:
  friend ComObject;
  explicit TextMetadata(DecodedPicture* picture);
  ~TextMetadata();
  bool HasText() const { return picture_->info().text_length != 0; }

  DecodedPicture* const picture_;
};

}  // namespace mki_wic
