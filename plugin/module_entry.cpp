#include <new>

#include "platform/heap.h"
#include "plugin/exports.h"
#include "plugin/module_options.h"

MakiOpt* module_options = nullptr;

// Thread notifications change nothing; a load without room for the settings
// object is refused.
BOOL WINAPI DllEntryPoint(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      void* storage = heap::Allocate(sizeof(MakiOpt));
      if (storage == nullptr) return FALSE;
      module_options = new (storage) MakiOpt;
      return TRUE;
    }
    case DLL_PROCESS_DETACH:
      if (module_options != nullptr) {
        module_options->~MakiOpt();
        heap::Release(module_options);
        module_options = nullptr;
      }
      return TRUE;
    default:
      return TRUE;
  }
}

#ifdef _WIN32
// The C runtime's own entry starts up, then calls DllMain; it shuts down only
// after DllMain has seen the detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return DllEntryPoint(instance, reason, reserved);
}
#endif
