// The built plug-in (mki.spi, or the 64-bit mki.sph from a 64-bit build) on
// the real Windows loader, over and over, the way a viewer that never exits
// uses it:
//
//   1. damaged inputs: every committed picture cut at the edges of its
//      regions, and every kept fuzz regression input, as a memory block that
//      ends at an inaccessible page (a read past it is an access violation)
//      and as a file at offset 0 and behind 100 bytes of junk. Each answers
//      what tests/common/picture_oracle.h says, as the native sweeps and
//      the fuzz replay check over the stand-in;
//   2. CYCLES rounds of GetPictureInfo and GetPicture, from a file and from
//      memory in turn, freeing every block as a viewer does;
//   3. LOADS rounds of LoadLibrary, one decode, FreeLibrary.
//
// Around 2 and 3 it measures the process's handle count, its private and
// working-set memory (PROCESS_MEMORY_COUNTERS) and the bytes in use in all
// of its heaps, prints them, and fails when handles grow at all or memory
// grows beyond a small tolerance.
//
//   plugin_soak PLUGIN FIXTURES_DIR REGRESSIONS_DIR [CYCLES [LOADS]]
#include <windows.h>
// After windows.h: kernel32's K32GetProcessMemoryInfo, psapi's function
// without psapi.dll.
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/dib_checksum.h"
#include "tests/common/picture_oracle.h"
#include "tests/common/process_usage.h"
#include "tests/common/untouched_handle.h"
#include "tests/common/windows_temp_file.h"
#include "tests/module/spihost/host_interface.h"

namespace {

using Bytes = std::vector<uint8_t>;

int g_failures = 0;
int g_checks = 0;

void Check(bool ok, const std::string& what) {
  ++g_checks;
  if (ok) return;
  ++g_failures;
  if (g_failures <= 20) std::printf("FAILED: %s\n", what.c_str());
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The regular files of a folder (not recursive), in name order.
std::vector<std::string> FilesIn(const std::string& folder, const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// The folders in a folder, in name order.
std::vector<std::string> FoldersIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..") {
      names.push_back(name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// A copy of some bytes that ends exactly where an inaccessible page begins.
class GuardedBlock {
 public:
  explicit GuardedBlock(const uint8_t* bytes, size_t size) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    const size_t data_pages = (size + page - 1) / page;
    span_ = (data_pages + 1) * page;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT,
                                               PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + data_pages * page, page, PAGE_NOACCESS, &old);
    data_ = base_ + data_pages * page - size;
    if (size > 0) std::memcpy(data_, bytes, size);
  }
  ~GuardedBlock() { VirtualFree(base_, 0, MEM_RELEASE); }
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  const char* data() const { return reinterpret_cast<const char*>(data_); }

 private:
  uint8_t* base_;
  uint8_t* data_;
  size_t span_;
};

HLOCAL const kUntouched = untouched_handle::Value<HLOCAL>();

void Free(HLOCAL block) {
  if (block != nullptr && block != kUntouched) LocalFree(block);
}

Bytes BlockBytes(HLOCAL block) {
  const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(block));
  if (data == nullptr) return Bytes();
  Bytes copy(data, data + GlobalSize(block));
  GlobalUnlock(block);
  return copy;
}

// GetPicture and GetPictureInfo on one input, against the oracle. `picture`
// and `size` are the bytes the call should see as the picture; `readable`
// is false for a file read at an offset outside it. Returns the two decoded
// blocks.
Bytes CheckPictureCall(const host::Plugin& plugin, const char* input, LONG_PTR offset_or_size,
                       unsigned flags, bool readable, const uint8_t* picture, size_t size,
                       const std::string& label) {
  const int want = !readable ? picture_oracle::kFileError
                             : picture_oracle::PictureResult(picture, size);
  const int want_info = !readable ? picture_oracle::kFileError
                                  : picture_oracle::InfoResult(picture, size);
  HLOCAL header = kUntouched, pixels = kUntouched;
  const int result =
      plugin.GetPicture(input, offset_or_size, flags, &header, &pixels, nullptr, 0);
  Check(result == want, label + ": GetPicture " + std::to_string(result) + ", want " +
                            std::to_string(want));
  Bytes decoded;
  if (result == picture_oracle::kSuccess) {
    Check(header != nullptr && pixels != nullptr, label + ": two blocks");
    decoded = BlockBytes(header);
    const Bytes rows = BlockBytes(pixels);
    decoded.insert(decoded.end(), rows.begin(), rows.end());
  } else if (result == picture_oracle::kFileError) {
    Check(header == kUntouched && pixels == kUntouched, label + ": handles written on 6");
  } else {
    Check(header == nullptr && pixels == nullptr, label + ": handles not null on " +
                                                      std::to_string(result));
  }
  Free(header);
  Free(pixels);

  host::PictureInfo info = {};
  const int info_result = plugin.GetPictureInfo(input, offset_or_size, flags, &info);
  Check(info_result == want_info, label + ": GetPictureInfo " + std::to_string(info_result) +
                                      ", want " + std::to_string(want_info));
  if (info_result == picture_oracle::kSuccess) {
    Check(info.info_text != nullptr && info.width == 640 &&
              info.height == picture_oracle::InfoHeight(picture),
          label + ": the record");
    Free(info.info_text);
  }
  return decoded;
}

// The same bytes as a guarded memory block, as a file, and as a file behind
// 100 bytes of junk: all three must agree with the oracle and decode alike.
int CheckDamaged(const host::Plugin& plugin, const Bytes& bytes, const std::string& label) {
  GuardedBlock block(bytes.data(), bytes.size());
  const Bytes from_memory = CheckPictureCall(plugin, block.data(), LONG_PTR(bytes.size()),
                                             host::kFromMemory, true, bytes.data(), bytes.size(),
                                             label + " from memory");
  int cases = 1;
  for (size_t offset : {size_t{0}, size_t{100}}) {
    Bytes file(offset, 0xEE);
    file.insert(file.end(), bytes.begin(), bytes.end());
    const test_files::TempFile temp(file);
    Check(temp.ok(), label + ": writing " + temp.path());
    const bool readable = offset < file.size();
    const Bytes from_file = CheckPictureCall(
        plugin, temp.path(), LONG_PTR(offset), host::kFromFile, readable, bytes.data(),
        bytes.size(),
        label + " from a file at offset " + std::to_string(offset));
    Check(from_file == from_memory, label + ": file and memory decode alike");
    ++cases;
  }
  return cases;
}

int DamagedInputs(const host::Plugin& plugin, const std::string& fixtures,
                  const std::string& regressions) {
  int cases = 0;
  std::vector<std::string> pictures = FilesIn(fixtures, "*.mki");
  pictures.push_back("embedded100.bin");
  for (const std::string& name : pictures) {
    Bytes bytes = ReadFileBytes(fixtures + "\\" + name);
    const size_t offset = dib_checksum::PictureOffset(name);
    Check(bytes.size() > offset, "reading " + name);
    bytes.erase(bytes.begin(), bytes.begin() + std::min(offset, bytes.size()));
    for (size_t cut : picture_oracle::CutPoints(bytes.data(), bytes.size())) {
      cases += CheckDamaged(plugin, Bytes(bytes.begin(), bytes.begin() + cut),
                            name + " cut at " + std::to_string(cut));
    }
  }
  int found = 0;
  for (const std::string& target : FoldersIn(regressions)) {
    const std::string folder = regressions + "\\" + target;
    for (const std::string& name : FilesIn(folder, "*")) {
      cases += CheckDamaged(plugin, ReadFileBytes(folder + "\\" + name), target + "/" + name);
      ++found;
    }
  }
  std::printf("damaged inputs: %d cases (%d fuzz regression inputs)\n", cases, found);
  return cases;
}

using process_usage::Measure;
using process_usage::Usage;

// Handles and TLS slots may not grow beyond the allowance, memory by no
// more than these tolerances beyond it: below what one leaked settings
// object (4 or 8 bytes) per load, or one leaked text block per GetPicture
// round, would add up to.
constexpr long long kHeapTolerance = 2 * 1024;
constexpr long long kPrivateTolerance = 1024 * 1024;

long long Delta(SIZE_T before, SIZE_T after) {
  return static_cast<long long>(after) - static_cast<long long>(before);
}

// How much one phase may grow: nothing, beyond the memory tolerances.
struct Allowance {
  long long handles;
  long long heap_bytes;
  long long private_bytes;
  long long tls_slots;
};

// Prints the figures of one phase and checks them against the allowance,
// with the tolerances above for memory.
void Report(const char* phase, const Usage& before, const Usage& after,
            const Allowance& allowance) {
  std::printf("%s: handles %lu -> %lu (%+lld); first free TLS slot %lu -> %lu; "
              "heap in use %llu -> %llu bytes (%+lld); "
              "private %llu -> %llu KiB (%+lld); working set %llu -> %llu KiB\n",
              phase, static_cast<unsigned long>(before.handles),
              static_cast<unsigned long>(after.handles), Delta(before.handles, after.handles),
              static_cast<unsigned long>(before.tls_index),
              static_cast<unsigned long>(after.tls_index),
              static_cast<unsigned long long>(before.heap_bytes),
              static_cast<unsigned long long>(after.heap_bytes),
              Delta(before.heap_bytes, after.heap_bytes),
              static_cast<unsigned long long>(before.private_bytes / 1024),
              static_cast<unsigned long long>(after.private_bytes / 1024),
              Delta(before.private_bytes, after.private_bytes) / 1024,
              static_cast<unsigned long long>(before.working_set / 1024),
              static_cast<unsigned long long>(after.working_set / 1024));
  Check(Delta(before.handles, after.handles) <= allowance.handles,
        std::string(phase) + ": handle count grew");
  Check(Delta(before.tls_index, after.tls_index) <= allowance.tls_slots,
        std::string(phase) + ": thread-local storage slots leaked");
  Check(Delta(before.heap_bytes, after.heap_bytes) <= allowance.heap_bytes + kHeapTolerance,
        std::string(phase) + ": heap in use grew");
  Check(Delta(before.private_bytes, after.private_bytes) <=
            allowance.private_bytes + kPrivateTolerance,
        std::string(phase) + ": private memory grew");
}

// One viewer round: information and picture, every block freed.
void ViewOnce(const host::Plugin& plugin, const char* input, LONG_PTR offset_or_size,
              unsigned flags) {
  host::PictureInfo info = {};
  Check(plugin.GetPictureInfo(input, offset_or_size, flags, &info) == host::kSuccess,
        "GetPictureInfo in the soak");
  Free(info.info_text);
  HLOCAL header = nullptr, pixels = nullptr;
  Check(plugin.GetPicture(input, offset_or_size, flags, &header, &pixels, nullptr, 0) ==
            host::kSuccess,
        "GetPicture in the soak");
  Free(header);
  Free(pixels);
}

void PictureSoak(const host::Plugin& plugin, const Bytes& picture, int cycles) {
  const test_files::TempFile file(picture);
  Check(file.ok(), std::string("writing ") + file.path());
  const char* memory = reinterpret_cast<const char*>(picture.data());
  const LONG_PTR size = LONG_PTR(picture.size());
  for (int i = 0; i < 100; ++i) ViewOnce(plugin, i % 2 ? memory : file.path(), i % 2 ? size : 0, i % 2);
  const Usage before = Measure();
  const DWORD start = GetTickCount();
  for (int i = 0; i < cycles; ++i) {
    ViewOnce(plugin, i % 2 ? memory : file.path(), i % 2 ? size : 0, i % 2);
  }
  const DWORD elapsed = GetTickCount() - start;
  const Usage after = Measure();
  std::printf("%d GetPicture cycles (file and memory in turn) in %lu ms\n", cycles,
              static_cast<unsigned long>(elapsed));
  Report("GetPicture soak", before, after, Allowance{0, 0, 0, 0});
}

// LOADS rounds of loading `path`, using it once, unloading it; returns the
// usage before and after.
template <typename Use>
void LoadCycles(const char* path, int loads, Use use, Usage* before, Usage* after,
                DWORD* elapsed) {
  auto one_load = [&] {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
      Check(false, std::string("LoadLibrary ") + path);
      return;
    }
    use(module);
    FreeLibrary(module);
  };
  for (int i = 0; i < 10; ++i) one_load();
  Check(GetModuleHandleA(path) == nullptr, std::string("still loaded after FreeLibrary: ") + path);
  *before = Measure();
  const DWORD start = GetTickCount();
  for (int i = 0; i < loads; ++i) one_load();
  *elapsed = GetTickCount() - start;
  *after = Measure();
}

// The module carries no threads or exception runtime of its own, so a load
// and unload must give back everything: handles, TLS slots and heap.
void LoadSoak(const char* plugin_path, const Bytes& picture, int loads) {
  Usage before, after;
  DWORD elapsed = 0;
  const char* memory = reinterpret_cast<const char*>(picture.data());
  LoadCycles(plugin_path, loads, [&](HMODULE module) {
    host::Plugin plugin;
    std::string error;
    // A second reference to the loaded module, to find the entries by name
    // as a viewer does; it goes with the plug-in's Unload.
    if (!plugin.Load(plugin_path, true, &error)) {
      Check(false, error);
      return;
    }
    Check(plugin.module == module, "the same module");
    ViewOnce(plugin, memory, LONG_PTR(picture.size()), host::kFromMemory);
    plugin.Unload();
  }, &before, &after, &elapsed);
  std::printf("%d load/unload cycles of the plug-in in %lu ms\n", loads,
              static_cast<unsigned long>(elapsed));
  Report("load/unload soak", before, after, Allowance{});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::printf("usage: plugin_soak PLUGIN FIXTURES_DIR REGRESSIONS_DIR [CYCLES [LOADS]]\n");
    return 2;
  }
  const char* plugin_path = argv[1];
  const std::string fixtures = argv[2];
  const std::string regressions = argv[3];
  const int cycles = argc > 4 ? std::atoi(argv[4]) : 10000;
  const int loads = argc > 5 ? std::atoi(argv[5]) : 1000;
  std::printf("plug-in %s, %d-bit\n", plugin_path, int(sizeof(void*) * 8));

  const Bytes picture = ReadFileBytes(fixtures + "\\gradient_a.mki");
  if (picture.empty()) {
    std::printf("cannot read %s\\gradient_a.mki\n", fixtures.c_str());
    return 2;
  }
  {
    host::Plugin plugin;
    std::string error;
    if (!plugin.Load(plugin_path, true, &error)) {
      std::printf("error: %s\n", error.c_str());
      return 1;
    }
    DamagedInputs(plugin, fixtures, regressions);
    PictureSoak(plugin, picture, cycles);
    plugin.Unload();
  }
  LoadSoak(plugin_path, picture, loads);

  std::printf("%d checks: %d passed, %d failed\n", g_checks, g_checks - g_failures, g_failures);
  return g_failures == 0 ? 0 : 1;
}
