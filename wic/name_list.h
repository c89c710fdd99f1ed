// IEnumString over a fixed list of names, as metadata readers hand out.
#pragma once

#include <windows.h>
#include <objidl.h>

namespace mki_wic {

// `names` (`count` of them) must outlive the enumerator: static texts.
HRESULT CreateNameList(const wchar_t* const* names, ULONG count, ULONG position,
                       IEnumString** list);

}  // namespace mki_wic
