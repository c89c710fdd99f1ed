#include "wic/module_lifetime.h"

namespace mki_wic {
namespace {

LONG g_module_refs = 0;
LONG g_locks = 0;
HMODULE g_module = nullptr;

}  // namespace

void ModuleAddRef() { InterlockedIncrement(&g_module_refs); }
void ModuleRelease() { InterlockedDecrement(&g_module_refs); }

// LockServer(FALSE) without a LockServer(TRUE) before it is the caller's
// mistake; it unlocks nothing rather than count below zero.
void ModuleLock() { InterlockedIncrement(&g_locks); }
void ModuleUnlock() {
  for (LONG locks = InterlockedCompareExchange(&g_locks, 0, 0); locks > 0;) {
    const LONG seen = InterlockedCompareExchange(&g_locks, locks - 1, locks);
    if (seen == locks) return;
    locks = seen;
  }
}

bool ModuleInUse() {
  return InterlockedCompareExchange(&g_module_refs, 0, 0) != 0 ||
         InterlockedCompareExchange(&g_locks, 0, 0) != 0;
}

HMODULE ModuleHandle() { return g_module; }
void SetModuleHandle(HMODULE module) { g_module = module; }

}  // namespace mki_wic
