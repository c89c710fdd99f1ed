#include <new>

#include "platform/heap.h"
#include "plugin/exports.h"
#include "plugin/module_options.h"

MakiOpt* module_options = nullptr;

// Thread notifications change nothing; a load without room for the settings
// object is refused. A second attach before the detach keeps the object it
// has: mingw-w64's DLL start-up calls DllEntryPoint itself as well as
// DllMain, so on Windows every notification arrives here twice.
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
// The statically linked C++ runtime takes a 19 KB emergency pool for
// exceptions from the heap when the module loads and never gives it back on
// its own; a host that loads and unloads the module per picture would lose
// that much each time. This returns it.
namespace __gnu_cxx {
void __freeres() noexcept;
}

// The C runtime's own entry starts up, then calls DllMain (and mingw-w64's
// DllEntryPoint too); it shuts down only after both have seen the detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  const BOOL result = DllEntryPoint(instance, reason, reserved);
  if (reason == DLL_PROCESS_DETACH) __gnu_cxx::__freeres();
  return result;
}
#endif
