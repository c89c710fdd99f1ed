// The shipped module's speed under Windows (or Wine): a host program loads
// mki.spi (32-bit build) or mki.sph (x64 build) as a viewer does and times
// its entries on one picture, beside two floors measured in the same
// process: memcpy of the 128,000 pixel bytes and a zero-filled 128,000-byte
// global block (what any decoder's DIB costs before a pixel is written).
// The rows are timed as the native benchmark's (bench/min_of_n.h): min-of-N
// over rounds in this process, pinned to one core, each row in core cycles
// beside microseconds; bench/module_bench.sh runs three such processes of
// each module.
//
//   module_bench [--smoke] [--rounds N] [--seed N] [--json FILE] MODULE PICTURE
//
// The module must be the benchmark build (-DMKI_MODULE_BENCH_ENTRY=ON),
// whose extra export MkiBenchKernelSet picks the decoder's kernel set; a
// released module has none. Every row first checks what the entry gives
// against the straightforward decoder (tests/common/reference_decoder.cpp)
// run here, and the program exits non-zero if one differs. --smoke runs the
// checks and three rounds only; --seed picks the rounds' order (each
// process its own).
//
// Rows, each timed per call:
//   memcpy/128000             memcpy between two warm 64-byte-aligned buffers
//   GlobalAlloc/zeroed/128000 GlobalAlloc(GHND), Lock, Unlock, GlobalFree
//   GetPicture/memory[/SET]   input kind 1, then LocalFree of both blocks;
//                             SET names a kernel set, without it the module's
//                             own choice
//   GetPicture/file           input kind 0: the module opens and maps the file
//   GetPictureInfo/file       then LocalFree of the text
//   IsSupported/file          the host's file handle, seeked to 0 first
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/min_of_n.h"
#include "maki/decode_kernels.h"
#include "tests/common/decode_record.h"
#include "tests/common/reference_decoder.h"
#include "tests/module/spihost/host_interface.h"

namespace {

constexpr size_t kPixelBytes = 128000;

typedef int (*KernelSetFn)(int set);

struct Bench {
  host::Plugin plugin;
  KernelSetFn kernel_set = nullptr;
  std::string picture_path;
  std::vector<uint8_t> picture;
  decode_record::Record reference;
  bool smoke = false;
  bool failed = false;
  min_of_n::Options options;
  std::vector<min_of_n::Operation> operations;
  std::vector<min_of_n::Measured> measured;
  int core = -1;

  void Add(const std::string& name, std::function<void()> run,
           std::function<void()> before = nullptr, std::function<void()> after = nullptr,
           const void* output = nullptr) {
    min_of_n::Operation operation;
    operation.name = name;
    operation.run = std::move(run);
    operation.before = std::move(before);
    operation.after = std::move(after);
    operation.output = output;
    operations.push_back(std::move(operation));
  }

  bool Fail(const std::string& why) {
    std::fprintf(stderr, "module_bench: %s\n", why.c_str());
    failed = true;
    return false;
  }

  // GetPicture once, its DIB against the reference's.
  bool CheckGetPicture(LPCSTR input, LONG_PTR offset_or_size, unsigned kind,
                       const std::string& what) {
    HLOCAL header = nullptr, pixels = nullptr;
    decode_record::Record have = {};
    have.result = static_cast<ResultCode>(
        plugin.GetPicture(input, offset_or_size, kind, &header, &pixels, nullptr, 0));
    have.header_handle = header != nullptr;
    have.pixel_handle = pixels != nullptr;
    if (header != nullptr) have.header = decode_record::BlockBytes(header);
    if (pixels != nullptr) have.pixels = decode_record::BlockBytes(pixels);
    LocalFree(header);
    LocalFree(pixels);
    const std::string difference = decode_record::FirstDifference(have, reference);
    return difference.empty() || Fail(what + ": " + difference);
  }

  // Rows take turns, so each chooses its kernel set before its calls.
  void GetPictureRow(const std::string& name, bool from_file, int set) {
    const LPCSTR input = from_file ? picture_path.c_str()
                                   : reinterpret_cast<LPCSTR>(picture.data());
    const LONG_PTR offset_or_size = from_file ? 0 : static_cast<LONG_PTR>(picture.size());
    const unsigned kind = from_file ? host::kFromFile : host::kFromMemory;
    if (kernel_set(set) != set) {
      Fail(name + ": the module refuses its kernel set");
      return;
    }
    if (!CheckGetPicture(input, offset_or_size, kind, name)) return;
    host::GetPictureFn get_picture = plugin.GetPicture;
    KernelSetFn choose = kernel_set;
    Add(
        name,
        [=] {
          HLOCAL header = nullptr, pixels = nullptr;
          get_picture(input, offset_or_size, kind, &header, &pixels, nullptr, 0);
          LocalFree(header);
          LocalFree(pixels);
        },
        [=] { choose(set); });
  }

  void Baselines() {
    alignas(64) static uint8_t from[kPixelBytes];
    alignas(64) static uint8_t to[kPixelBytes];
    std::memcpy(from, reference.pixels.data(), kPixelBytes);
    std::memcpy(to, from, kPixelBytes);
    if (std::memcmp(to, reference.pixels.data(), kPixelBytes) != 0) {
      Fail("memcpy did not copy the reference pixels");
      return;
    }
    Add(
        "memcpy/128000",
        [] {
          std::memcpy(to, from, kPixelBytes);
          __asm__ volatile("" : : : "memory");  // keep each copy
        },
        nullptr, nullptr, to);

    HGLOBAL probe = GlobalAlloc(GHND, kPixelBytes);
    const uint8_t* zeroed = probe != nullptr ? static_cast<const uint8_t*>(GlobalLock(probe)) : nullptr;
    bool all_zero = zeroed != nullptr;
    for (size_t i = 0; all_zero && i < kPixelBytes; ++i) all_zero = zeroed[i] == 0;
    if (probe != nullptr) {
      GlobalUnlock(probe);
      GlobalFree(probe);
    }
    if (!all_zero) {
      Fail("GlobalAlloc(GHND) gave no zero-filled block");
      return;
    }
    Add("GlobalAlloc/zeroed/128000", [] {
      HGLOBAL block = GlobalAlloc(GHND, kPixelBytes);
      void* bytes = GlobalLock(block);
      __asm__ volatile("" : : "r"(bytes) : "memory");
      GlobalUnlock(block);
      GlobalFree(block);
    });
  }

  void KernelSetRows(int best) {
    for (maki::KernelSet kernels : maki::kAllKernelSets) {
      const int set = static_cast<int>(kernels);
      const std::string name = std::string("GetPicture/memory/") + maki::KernelSetName(kernels);
      if (kernel_set(set) != set) {
        std::printf("%-36s not run by this processor\n", name.c_str());
        continue;
      }
      GetPictureRow(name, false, set);
    }
    kernel_set(best);
  }

  void InfoRows() {
    host::PictureInfo from_file = {}, from_memory = {};
    const int file_result = plugin.GetPictureInfo(picture_path.c_str(), 0, host::kFromFile,
                                                  &from_file);
    const int memory_result =
        plugin.GetPictureInfo(reinterpret_cast<LPCSTR>(picture.data()),
                              static_cast<LONG_PTR>(picture.size()), host::kFromMemory,
                              &from_memory);
    const bool same_text =
        from_file.info_text != nullptr && from_memory.info_text != nullptr &&
        decode_record::BlockBytes(from_file.info_text) ==
            decode_record::BlockBytes(from_memory.info_text);
    LocalFree(from_file.info_text);
    LocalFree(from_memory.info_text);
    if (file_result != host::kSuccess || memory_result != host::kSuccess ||
        from_file.width != 640 || from_file.height != from_memory.height ||
        from_file.color_depth != 4 || !same_text) {
      Fail("GetPictureInfo differs between file and memory");
    } else {
      host::GetPictureInfoFn get_info = plugin.GetPictureInfo;
      const char* path = picture_path.c_str();
      Add("GetPictureInfo/file", [=] {
        host::PictureInfo info = {};
        get_info(path, 0, host::kFromFile, &info);
        LocalFree(info.info_text);
      });
    }

    // The host's handle is open only around the row's repetitions: the
    // module opens the file for sole access in the other rows.
    auto open_picture = [](const std::string& path) {
      return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE probe = open_picture(picture_path);
    const bool taken = probe != INVALID_HANDLE_VALUE &&
                       plugin.IsSupported(picture_path.c_str(),
                                          reinterpret_cast<ULONG_PTR>(probe)) != 0;
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    if (!taken) {
      Fail("IsSupported does not take the picture from its file handle");
      return;
    }
    host::IsSupportedFn is_supported = plugin.IsSupported;
    const std::string path = picture_path;
    auto file = std::make_shared<HANDLE>(INVALID_HANDLE_VALUE);
    Add(
        "IsSupported/file",
        [=] {
          SetFilePointer(*file, 0, nullptr, FILE_BEGIN);
          is_supported(path.c_str(), reinterpret_cast<ULONG_PTR>(*file));
        },
        [=] { *file = open_picture(path); }, [=] { CloseHandle(*file); });
  }

  void Report() const {
    for (const min_of_n::Measured& row : measured) {
      std::printf("%-36s %10.2f us %12.0f cycles  (fastest of %u rounds)\n", row.name.c_str(),
                  row.microseconds, row.cycles, row.rounds);
    }
  }

  bool WriteJson(const std::string& path, const std::string& module, int best) const {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    const min_of_n::Processor processor = min_of_n::DescribeProcessor();
    std::fprintf(out, "{\n  \"module\": \"%s\",\n  \"host_bits\": %d,\n", module.c_str(),
                 static_cast<int>(8 * sizeof(void*)));
    std::fprintf(out,
                 "  \"processor\": {\"vendor\": \"%s\", \"brand\": \"%s\", \"family\": %u, "
                 "\"model\": %u, \"stepping\": %u},\n",
                 processor.vendor.c_str(), processor.brand.c_str(), processor.family,
                 processor.model, processor.stepping);
    std::fprintf(out, "  \"core\": %d,\n  \"rounds\": %u,\n", core, options.rounds);
    std::fprintf(out, "  \"default_kernel_set\": \"%s\",\n  \"smoke\": %s,\n  \"rows\": [\n",
                 maki::KernelSetName(static_cast<maki::KernelSet>(best)), smoke ? "true" : "false");
    for (size_t i = 0; i < measured.size(); ++i) {
      const min_of_n::Measured& row = measured[i];
      std::fprintf(out,
                   "    {\"name\": \"%s\", \"microseconds\": %.4f, \"cycles\": %.1f, "
                   "\"rounds\": %u, \"output_offset\": %d}%s\n",
                   row.name.c_str(), row.microseconds, row.cycles, row.rounds, row.output_offset,
                   i + 1 < measured.size() ? "," : "");
    }
    std::fprintf(out, "  ]\n}\n");
    return std::fclose(out) == 0;
  }
};

int Usage() {
  std::fprintf(stderr,
               "usage: module_bench [--smoke] [--rounds N] [--seed N] [--json FILE] MODULE "
               "PICTURE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  std::string json_path, module_path;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      bench.smoke = true;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      bench.options.rounds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      if (bench.options.rounds == 0) return Usage();
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      bench.options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
      json_path = argv[++i];
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 2) return Usage();
  module_path = positional[0];
  bench.picture_path = positional[1];

  {
    // Closed before the module opens the file: it asks for sole access.
    std::ifstream in(bench.picture_path, std::ios::binary);
    bench.picture.assign(std::istreambuf_iterator<char>(in), {});
  }
  ReferenceMaki reference;
  bench.reference = decode_record::Decode(reference, bench.picture.data(), bench.picture.size(),
                                          -1, false);
  if (bench.picture.empty() || bench.reference.result != kSuccess ||
      bench.reference.pixels.size() != kPixelBytes) {
    std::fprintf(stderr, "module_bench: cannot decode %s\n", bench.picture_path.c_str());
    return 1;
  }

  std::string error;
  if (!bench.plugin.Load(module_path.c_str(), false, &error)) {
    std::fprintf(stderr, "module_bench: %s\n", error.c_str());
    return 1;
  }
  bench.kernel_set = reinterpret_cast<KernelSetFn>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(bench.plugin.module, "MkiBenchKernelSet")));
  if (bench.kernel_set == nullptr) {
    std::fprintf(stderr,
                 "module_bench: %s has no MkiBenchKernelSet: build it with "
                 "-DMKI_MODULE_BENCH_ENTRY=ON\n",
                 module_path.c_str());
    return 1;
  }
  const int best = bench.kernel_set(-1);
  if (best < 0 || best > static_cast<int>(maki::KernelSet::kAvx512)) {
    std::fprintf(stderr, "module_bench: the module names no kernel set\n");
    return 1;
  }
  const std::string module_name = module_path.substr(module_path.find_last_of("/\\") + 1);
  std::printf("%s in a %d-bit host; the module decodes with the %s kernels by default.\n",
              module_name.c_str(), static_cast<int>(8 * sizeof(void*)), maki::KernelSetName(static_cast<maki::KernelSet>(best)));

  if (bench.smoke) bench.options.rounds = 3;
  bench.Baselines();
  bench.GetPictureRow("GetPicture/memory", false, best);
  bench.KernelSetRows(best);
  bench.GetPictureRow("GetPicture/file", true, best);
  bench.InfoRows();
  bench.core = min_of_n::PinToCurrentCore();
  bench.measured = min_of_n::Run(bench.operations, bench.options);
  bench.kernel_set(best);
  bench.Report();
  bench.plugin.Unload();

  if (!json_path.empty() && !bench.WriteJson(json_path, module_name, best)) {
    std::fprintf(stderr, "module_bench: cannot write %s\n", json_path.c_str());
    return 1;
  }
  if (bench.failed) {
    std::fprintf(stderr, "module_bench: a check failed; see above\n");
    return 1;
  }
  return 0;
}
