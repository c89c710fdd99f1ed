// What keeps the DLL loaded: every live object and every LockServer(TRUE)
// counts once, and DllCanUnloadNow answers S_OK only at zero.
#pragma once

#include <windows.h>

namespace mki_wic {

void ModuleAddRef();
void ModuleRelease();
bool ModuleInUse();

// The DLL's own handle, recorded by DllMain: registration writes its path.
HMODULE ModuleHandle();
void SetModuleHandle(HMODULE module);

}  // namespace mki_wic
