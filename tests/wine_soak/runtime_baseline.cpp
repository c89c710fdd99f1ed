// A module with nothing of mki in it, built and linked as mki.spi is (the
// same compiler, the statically linked C++ runtime and its thread support,
// the emergency exception pool returned at unload): what that runtime alone
// keeps from the heap per load and unload. The soak holds the plug-in's
// load/unload cycles to this figure.
#include <windows.h>

#include <stdexcept>

namespace __gnu_cxx {
void __freeres() noexcept;
}

// A thread-safe static and a throw, so that the runtime's guard, thread and
// exception support are all linked in as in the plug-in.
extern "C" __declspec(dllexport) int RuntimeBaseline(int value) {
  static const DWORD start = GetTickCount();
  if (value < 0) throw std::invalid_argument("negative");
  return value + static_cast<int>(start & 1);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) __gnu_cxx::__freeres();
  return TRUE;
}
