// Memory for the DLL's COM objects and buffers, from the process heap.
//
// Objects are made with placement new into this memory and unmade by their
// destructor and FreeObjectMemory, never with the C++ runtime's new and
// delete: its nothrow new brings the exception runtime into the DLL, whose
// emergency pool is allocated at load and never given back, so a host that
// loads and unloads the DLL again and again would lose it each time.
#pragma once

#include <windows.h>

#include <cstddef>

namespace mki_wic {

inline void* AllocateObjectMemory(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
inline void FreeObjectMemory(void* memory) { HeapFree(GetProcessHeap(), 0, memory); }

}  // namespace mki_wic
