// What a Windows process holds, measured before and after a soak: its
// handles, the first free thread-local storage slot, its private and
// working-set memory and the bytes in use in all of its heaps. A module
// that a host loads and unloads again and again must give all of it back.
#pragma once

#include <windows.h>
// After windows.h: kernel32's K32GetProcessMemoryInfo, psapi's function
// without psapi.dll.
#include <psapi.h>

#include <algorithm>

namespace process_usage {

struct Usage {
  DWORD handles;
  DWORD tls_index;       // the first free thread-local storage slot
  SIZE_T private_bytes;  // PagefileUsage: committed private memory
  SIZE_T working_set;
  SIZE_T heap_bytes;     // bytes in use in every heap of the process
};

inline SIZE_T HeapBusyBytes() {
  HANDLE heaps[256];
  const DWORD count = std::min<DWORD>(GetProcessHeaps(256, heaps), 256);
  SIZE_T busy = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return busy;
}

// Wine answers GetProcessHandleCount with 0; there the open handles are
// counted by asking after every handle value up to 0x10000 (Wine hands out
// the lowest free values, so a process of a few hundred stays far below).
inline DWORD OpenHandles() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

inline Usage Measure() {
  Usage usage = {};
  usage.handles = OpenHandles();
  usage.tls_index = TlsAlloc();
  TlsFree(usage.tls_index);
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  usage.private_bytes = counters.PagefileUsage;
  usage.working_set = counters.WorkingSetSize;
  usage.heap_bytes = HeapBusyBytes();
  return usage;
}

}  // namespace process_usage
