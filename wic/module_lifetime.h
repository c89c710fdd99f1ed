// What keeps the DLL loaded: every live object, and every LockServer(TRUE)
// that no LockServer(FALSE) has undone; DllCanUnloadNow answers S_OK only
// when neither is left.
#pragma once

#include <windows.h>

namespace mki_wic {

void ModuleAddRef();
void ModuleRelease();
void ModuleLock();
void ModuleUnlock();
bool ModuleInUse();

// The DLL's own handle, recorded by DllMain: registration writes its path.
HMODULE ModuleHandle();
void SetModuleHandle(HMODULE module);

}  // namespace mki_wic
