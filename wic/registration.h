// What DllRegisterServer and DllUnregisterServer write and remove: the
// decoder's class and WIC's keys for it, and the .mki keys Explorer reads.
#pragma once

#include <windows.h>

namespace mki_wic {

// Machine: HKLM\Software\Classes, plus Explorer's machine-wide keys.
// User: HKCU\Software\Classes only, which needs no administrator.
enum class RegistrationScope { kMachine, kUser };

// Writes every key for the DLL at `dll_path` in `scope`; on a failure
// removes what it wrote and answers the error.
HRESULT RegisterDecoder(RegistrationScope scope, const wchar_t* dll_path);

// Removes what RegisterDecoder writes in `scope`. Values that another
// program has since changed are left alone.
HRESULT UnregisterDecoder(RegistrationScope scope);

// Whether the decoder's class is registered in `scope`.
bool IsRegistered(RegistrationScope scope);

}  // namespace mki_wic
