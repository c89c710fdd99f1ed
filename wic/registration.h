// What DllRegisterServer and DllUnregisterServer write and remove: the
// decoder's class and WIC's keys for it, and the .mki keys Explorer reads.
#pragma once

#include <windows.h>

namespace mki_wic {

// Machine: HKLM\Software\Classes, plus Explorer's machine-wide keys.
// User: HKCU\Software\Classes only, which needs no administrator.
enum class RegistrationScope { kMachine, kUser };

// Writes the class keys for the DLL at `dll_path` in `scope`, and those of
// Explorer's .mki keys and values that are missing (one that is there
// already, another program's or the other DLL's, is left as it is); on a
// failure removes what it wrote and answers the error.
HRESULT RegisterDecoder(RegistrationScope scope, const wchar_t* dll_path);

// Removes this DLL's class keys in `scope`. Explorer's keys stay while the
// other DLL (32-bit or x64) is still registered there; the last one out
// deletes those that registration created and that still hold what it
// wrote, nothing else.
HRESULT UnregisterDecoder(RegistrationScope scope);

// Whether the decoder's class is registered in `scope`.
bool IsRegistered(RegistrationScope scope);

}  // namespace mki_wic
