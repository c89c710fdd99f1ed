#include "wic/module_lifetime.h"

namespace mki_wic {
namespace {

LONG g_module_refs = 0;
HMODULE g_module = nullptr;

}  // namespace

void ModuleAddRef() { InterlockedIncrement(&g_module_refs); }
void ModuleRelease() { InterlockedDecrement(&g_module_refs); }
bool ModuleInUse() { return InterlockedCompareExchange(&g_module_refs, 0, 0) != 0; }

HMODULE ModuleHandle() { return g_module; }
void SetModuleHandle(HMODULE module) { g_module = module; }

}  // namespace mki_wic
