// Global memory: movable blocks behind handles, each with a lock count. A
// registry of live blocks turns a double free, or a use of a freed handle,
// into a refusal the tests can see instead of undefined behaviour.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/stand_in/hooks.h"
#include "platform/stand_in/shared_state.h"
#include "platform/win32.h"

namespace {

struct Block {
  void* data;  // null for an empty block
  SIZE_T bytes;
  int locks;
};

std::unordered_map<HGLOBAL, Block>& Blocks() {
  static auto* const blocks = new std::unordered_map<HGLOBAL, Block>;
  return *blocks;
}

Block* Find(HGLOBAL handle) {
  const auto found = Blocks().find(handle);
  return found == Blocks().end() ? nullptr : &found->second;
}

// Freed memory is overwritten before it goes back to the C heap, so that a
// block read after the host freed it shows bytes no decoder writes.
constexpr unsigned char kFreedByte = 0xDD;
std::atomic<bool> poison_freed{true};
// What a block allocated without GMEM_ZEROINIT holds: Windows makes no
// promise, and a stand-in that gave zeros would hide a missing zero fill.
constexpr unsigned char kUnsetByte = 0xCD;

// GlobalFree and LocalFree: null on success, the handle when it was no live
// block. A locked block is freed all the same, as Windows does.
HGLOBAL Free(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  if (handle == nullptr) return nullptr;
  const auto found = Blocks().find(handle);
  if (found == Blocks().end()) {
    ++stand_in::detail::CurrentTallies().bad_releases;
    return handle;
  }
  if (found->second.data != nullptr && poison_freed.load(std::memory_order_relaxed)) {
    std::memset(found->second.data, kFreedByte, found->second.bytes);
  }
  std::free(found->second.data);
  Blocks().erase(found);
  return nullptr;
}

}  // namespace

// Zero-filled only when asked for with GMEM_ZEROINIT; otherwise every byte
// is kUnsetByte.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  stand_in::detail::Tallies& tallies = stand_in::detail::CurrentTallies();
  ++tallies.global_allocations;
  if (tallies.global_alloc_fault.Fires()) return nullptr;
  void* data = nullptr;
  if (bytes > 0) {
    data = std::malloc(bytes);
    if (data == nullptr) return nullptr;
    std::memset(data, (flags & GMEM_ZEROINIT) ? 0 : kUnsetByte, bytes);
  }
  const HGLOBAL handle = stand_in::detail::NewHandle();
  Blocks().emplace(handle, Block{data, bytes, 0});
  return handle;
}

// An empty movable block has no memory to lock: null, as on Windows.
LPVOID GlobalLock(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  if (stand_in::detail::CurrentTallies().global_lock_fault.Fires()) return nullptr;
  Block* block = Find(handle);
  if (block == nullptr || block->data == nullptr) return nullptr;
  ++block->locks;
  return block->data;
}

// Unlocking what is not locked is refused and changes nothing. It is not
// counted as a bad release: the module unlocks null handles on purpose.
BOOL GlobalUnlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  Block* block = Find(handle);
  if (block == nullptr || block->locks == 0) return FALSE;
  --block->locks;
  return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) { return Free(handle); }

// Hosts free the blocks they receive with LocalFree; on Windows both
// functions take either kind of handle.
HLOCAL LocalFree(HLOCAL handle) { return Free(handle); }

SIZE_T GlobalSize(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  const Block* block = Find(handle);
  return block == nullptr ? 0 : block->bytes;
}

namespace stand_in {

int GlobalLockCount(HGLOBAL handle) {
  std::lock_guard<std::mutex> lock(detail::Mutex());
  const Block* block = Find(handle);
  return block == nullptr ? -1 : block->locks;
}

void PoisonFreedBlocks(bool on) { poison_freed.store(on, std::memory_order_relaxed); }

namespace detail {

void AddGlobalMemoryCounts(Counters& counters) {
  counters.live_global_blocks = static_cast<long>(Blocks().size());
  counters.locked_global_blocks = static_cast<long>(std::count_if(
      Blocks().begin(), Blocks().end(), [](const auto& entry) { return entry.second.locks > 0; }));
}

}  // namespace detail
}  // namespace stand_in
