#include <new>

#include "platform/heap.h"
#include "plugin/exports.h"
#include "plugin/module_options.h"

MakiOpt* module_options = nullptr;

// On Windows the C runtime's DLL start-up calls DllEntryPoint itself: on
// attach once the runtime is up, on detach before it shuts down. Thread
// notifications change nothing; a load without room for the settings object
// is refused. A repeated attach keeps the object it has, so no notification
// can leave a second one behind.
BOOL WINAPI DllEntryPoint(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      if (module_options != nullptr) return TRUE;
      void* storage = heap::Allocate(sizeof(MakiOpt));
      if (storage == nullptr) return FALSE;
      module_options = new (storage) MakiOpt;
      return TRUE;
    }
    case DLL_PROCESS_DETACH:
      if (module_options != nullptr) {
        module_options->MakiOpt::~MakiOpt();
        heap::Release(module_options);
        module_options = nullptr;
      }
      return TRUE;
    default:
      return TRUE;
  }
}
