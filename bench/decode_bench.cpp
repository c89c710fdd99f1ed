// How fast a MAKI v1 picture gets from bytes to a DIB, beside two baselines
// measured in the same run: memcpy of the 128,000 pixel bytes a decode
// writes, and libpng decoding the same picture from a 4-bit palette PNG.
//
// Every benchmark first checks its output against the straightforward
// decoder (tests/common/reference_decoder.cpp) and stops the run with a
// non-zero exit if it differs; only then is it timed. A table of times and
// ratios follows the run.
//
//   mki_bench [--smoke] [Google Benchmark flags]
//
// --smoke runs every check and a few iterations of each benchmark, for
// test.sh; its timings mean nothing.
//
// What each benchmark times, per iteration:
//   memcpy/128000           memcpy between two warm 128,000-byte buffers
//                           aligned to 64 bytes
//   memcpy/1024000          the same for 1,024,000 bytes, a picture in RGBA
//   maki_decode/packed4/NAME  the library's C API into a warm buffer, packed
//                           4-bit rows bottom-up as in a DIB, with the
//                           caller's scratch: the decode without the module
//   maki_decode/rgba8/NAME  the same to RGBA, top row first
//   maki_decode/FORMAT/coffee/SET  one output format (packed4 bottom-up,
//                           packed4_top_down, index8, rgb8, rgba8) with the
//                           kernel set SET, for each vector set that runs
//   memcpy/256000           a copy of what INDEX8 writes
//   libpng/NAME             png_create_read_struct to png_destroy_read_struct,
//                           rows into a warm buffer
//   Maki::Decode/NAME[/SET] a Maki on the stack, GetPicture (no progress
//                           function) on a fresh DibBuffer, which runs Decode:
//                           signature and length check, DibBuffer::Create
//                           (both blocks allocated zero-filled), palette,
//                           flag_plane, both passes; then Unlock and GlobalFree
//                           of both blocks. SET names a kernel set; without
//                           it Decode uses the best one the processor runs.
//   reference/NAME          the straightforward decoder, timed as Decode is
//   GetPicture/memory/NAME  the exported entry, input kind 1, then LocalFree
//                           of both blocks, as a host does
//   GetPicture/file/NAME    the same with input kind 0: open and map the file
//   GetPictureInfo/file     the entry on the file, then LocalFree of the text
//   IsSupported/file        seek the host's file handle to 0, then the entry
//   PNG write/libpng/samples  the six samples as 4-bit palette PNGs in memory,
//                           libpng at its defaults (zlib level 6, no filter)
//   PNG write/mki/samples   the same with the converter's PNG writer at its
//                           default level; both rows count the bytes written
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/png_baseline.h"
#include "bench/result_table.h"
#include "dib/dib_buffer.h"
#include "format/maki_format.h"
#include "maki/decode_kernels.h"
#include "platform/stand_in/hooks.h"
#include "maki/maki.h"
#include "plugin/exports.h"
#include "tests/common/decode_record.h"
#include "tests/common/decoded_rows.h"
#include "tests/common/reference_decoder.h"
#include "tests/common/temp_files.h"
#include "converter/png_reader.h"
#include "converter/png_writer.h"

namespace {

constexpr size_t kPixelBytes = 128000;
constexpr size_t kRgbaBytes = 1024000;
constexpr size_t kIndexBytes = 256000;
const std::string kSource = MKI_SOURCE_DIR;

struct Picture {
  std::string name;
  std::string path;
  std::vector<uint8_t> bytes;
  decode_record::Record reference;  // the straightforward decoder's DIB
};

bool g_failed = false;

// Marks the run failed and the benchmark skipped; returns false.
bool Fail(benchmark::State& state, const std::string& why) {
  std::fprintf(stderr, "mki_bench: %s\n", why.c_str());
  state.SkipWithError(why.c_str());
  g_failed = true;
  return false;
}

// The DIB a decode handed over, against the reference's.
std::string DifferenceFromReference(const Picture& picture, ResultCode result,
                                    HGLOBAL header, HGLOBAL pixels) {
  decode_record::Record have = {};
  have.result = result;
  have.header_handle = header != nullptr;
  have.pixel_handle = pixels != nullptr;
  if (header != nullptr) have.header = decode_record::BlockBytes(header);
  if (pixels != nullptr) have.pixels = decode_record::BlockBytes(pixels);
  return decode_record::FirstDifference(have, picture.reference);
}

// Allocation counts per call from the stand-in, set as counters; false
// (and the run failed) unless each call took exactly the two DIB blocks and
// the one flag map, and left nothing else alive.
class AllocationCount {
 public:
  AllocationCount() {
    stand_in::ResetCounters();
    before_ = stand_in::ReadCounters();
  }

  bool Check(benchmark::State& state) {
    const stand_in::Counters after = stand_in::ReadCounters();
    const double calls = static_cast<double>(state.iterations());
    state.counters["global_blocks_per_call"] = after.global_allocations / calls;
    state.counters["heap_blocks_per_call"] = after.heap_allocations / calls;
    if (after.global_allocations != 2 * static_cast<long>(state.iterations()) ||
        after.heap_allocations != static_cast<long>(state.iterations())) {
      return Fail(state, "a decode allocated more than two DIB blocks and one flag map");
    }
    if (after.live_global_blocks != before_.live_global_blocks ||
        after.live_heap_blocks != before_.live_heap_blocks ||
        after.live_handles != before_.live_handles || after.live_views != before_.live_views ||
        after.bad_releases != 0) {
      return Fail(state, "a decode left blocks, handles or views behind");
    }
    return true;
  }

 private:
  stand_in::Counters before_;
};

// --- Baselines -----------------------------------------------------------------

// The plain copy as fast as the machine does it: warm buffers aligned to a
// cache line, nothing but the copy of `bytes` in the loop.
template <size_t kBytes>
void TimeCopy(benchmark::State& state, const std::vector<uint8_t>& bytes, const char* what) {
  alignas(64) static uint8_t from[kBytes];
  alignas(64) static uint8_t to[kBytes];
  if (bytes.size() != kBytes) {
    Fail(state, std::string("the reference has not the ") + what + " to copy");
    return;
  }
  std::memcpy(from, bytes.data(), kBytes);
  std::memcpy(to, from, kBytes);
  if (std::memcmp(to, bytes.data(), kBytes) != 0) {
    Fail(state, std::string("memcpy did not copy the reference ") + what);
    return;
  }
  for (auto _ : state) {
    std::memcpy(to, from, kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBytes));
}

void Memcpy(benchmark::State& state, const Picture* picture) {
  TimeCopy<kPixelBytes>(state, picture->reference.pixels, "pixels");
}

// What a decode to `kFormat` writes, copied as Memcpy copies: the baseline
// of maki_decode to that format.
template <size_t kBytes, maki_format kFormat>
void MemcpyOutput(benchmark::State& state, const Picture* picture) {
  TimeCopy<kBytes>(state,
                   decoded_rows::ExpectedPicture(picture->reference, picture->bytes, kFormat),
                   "rows");
}

void Libpng(benchmark::State& state, const Picture* picture) {
  const std::vector<uint8_t> png =
      png_baseline::Encode(picture->reference.header, picture->reference.pixels);
  static std::vector<uint8_t> rows(kPixelBytes);
  if (png.empty() || !png_baseline::DecodeRows(png, rows.data())) {
    Fail(state, "libpng could not round-trip " + picture->name);
    return;
  }
  for (size_t r = 0; r < 400; ++r) {  // the DIB holds its rows bottom-up
    if (std::memcmp(rows.data() + r * 320, picture->reference.pixels.data() + (399 - r) * 320,
                    320) != 0) {
      Fail(state, "libpng's rows differ from the reference DIB at row " + std::to_string(r));
      return;
    }
  }
  for (auto _ : state) {
    png_baseline::DecodeRows(png, rows.data());
    benchmark::ClobberMemory();
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
}

// The converter's form of a decoded picture: rows from the top, palette
// from the DIB's colour table (blue, green, red, 0 after the 40-byte header).
mki_tool::PackedPicture Packed(const Picture& picture) {
  mki_tool::PackedPicture packed;
  packed.width = 640;
  packed.height = 400;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = picture.reference.header.data() + 40 + 4 * i;
    packed.palette[i] = mki_tool::Colour{entry[2], entry[1], entry[0]};
  }
  packed.rows.resize(kPixelBytes);
  for (size_t r = 0; r < 400; ++r) {
    std::memcpy(packed.rows.data() + r * 320, picture.reference.pixels.data() + (399 - r) * 320,
                320);
  }
  return packed;
}

using PngWriter = std::vector<uint8_t> (*)(const Picture& picture,
                                           const mki_tool::PackedPicture& packed);

std::vector<uint8_t> WriteWithLibpng(const Picture& picture, const mki_tool::PackedPicture&) {
  return png_baseline::Encode(picture.reference.header, picture.reference.pixels);
}

std::vector<uint8_t> WriteWithMki(const Picture&, const mki_tool::PackedPicture& packed) {
  std::string error;
  return mki_tool::WritePalettePng(packed, {}, &error);
}

// Every sample written per iteration; first each file is read back through
// libpng and must hold the reference's indexes and palette.
void PngWrite(benchmark::State& state, const std::vector<const Picture*>* samples,
              PngWriter write) {
  std::vector<mki_tool::PackedPicture> packed;
  size_t bytes = 0;
  for (const Picture* picture : *samples) {
    packed.push_back(Packed(*picture));
    const std::vector<uint8_t> file = write(*picture, packed.back());
    const mki_tool::LoadedPng png = mki_tool::ReadPng(file, false);
    bool same = png.ok() && png.indexed && png.width == 640 && png.height == 400 &&
                png.palette.size() == 16;
    for (int i = 0; same && i < 16; ++i) same = png.palette[i] == packed.back().palette[i];
    for (size_t p = 0; same && p < png.indexes.size(); ++p) {
      const uint8_t pair = packed.back().rows[p / 2];
      same = png.indexes[p] == (p % 2 == 0 ? pair >> 4 : pair & 0x0F);
    }
    if (!same) {
      Fail(state, "the PNG of " + picture->name + " does not read back as its picture");
      return;
    }
    bytes += file.size();
  }
  for (auto _ : state) {
    for (size_t i = 0; i < samples->size(); ++i) {
      benchmark::DoNotOptimize(write(*(*samples)[i], packed[i]).size());
    }
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["pictures"] = static_cast<double>(samples->size());
}

// --- The decoder and the entries ----------------------------------------------

// A fresh `Decoder`'s GetPicture a round, its DIB freed each time, and no
// allocation left behind.
template <typename Decoder>
void TimeGetPicture(benchmark::State& state, const Picture* picture) {
  const ByteSpan data = {picture->bytes.data(), picture->bytes.size()};
  AllocationCount count;
  for (auto _ : state) {
    Decoder decoder;
    DibBuffer buffer = {};
    const ResultCode result = decoder.GetPicture(data, &buffer, nullptr, 0);
    benchmark::DoNotOptimize(result);
    buffer.Unlock();
    GlobalFree(buffer.header_handle);
    GlobalFree(buffer.pixel_handle);
  }
  count.Check(state);
}

void Decode(benchmark::State& state, const Picture* picture, maki::KernelSet set) {
  if (!maki::ChooseKernelSet(set)) {
    Fail(state, std::string("cannot choose the kernel set ") + maki::KernelSetName(set));
    return;
  }
  Maki checked;
  const std::string difference = decode_record::FirstDifference(
      decode_record::Decode(checked, picture->bytes.data(), picture->bytes.size(), -1, false),
      picture->reference);
  if (!difference.empty()) {
    Fail(state, "Maki::Decode of " + picture->name + ": " + difference);
    return;
  }
  TimeGetPicture<Maki>(state, picture);
}

// The C API into a warm buffer of the caller's, with the caller's scratch,
// in `format` and `order` with `set`'s kernels, checked against the
// reference first.
struct LibraryRow {
  maki_format format;
  maki_row_order order;
  maki::KernelSet set;
};

void LibraryDecode(benchmark::State& state, const Picture* picture, LibraryRow row) {
  if (!maki::ChooseKernelSet(row.set)) {
    Fail(state, std::string("cannot choose the kernel set ") + maki::KernelSetName(row.set));
    return;
  }
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = row.format;
  options.row_order = row.order;
  static std::vector<uint8_t> scratch(MAKI_SCRATCH_BYTES);
  options.scratch = scratch.data();
  const decoded_rows::Layout layout = {row.format, row.order, 0};
  decoded_rows::GuardedOutput output(decoded_rows::OutSize(layout));
  const maki_status checked = maki_decode(picture->bytes.data(), picture->bytes.size(),
                                          output.out(), output.size(), &options);
  const std::string difference = decoded_rows::CheckOutput(
      output, layout,
      decoded_rows::ExpectedPicture(picture->reference, picture->bytes, row.format), 400);
  if (checked != MAKI_OK || !difference.empty()) {
    Fail(state, "maki_decode of " + picture->name + " differs from the reference: " +
                    (checked != MAKI_OK ? maki_status_message(checked) : difference));
    return;
  }
  for (auto _ : state) {
    const maki_status status = maki_decode(picture->bytes.data(), picture->bytes.size(),
                                           output.out(), output.size(), &options);
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(output.size()));
}

// The straightforward decoder itself, one flag bit and one pair at a time:
// what the kernels are measured against in the tests, timed like Decode.
void ReferenceDecode(benchmark::State& state, const Picture* picture) {
  TimeGetPicture<ReferenceMaki>(state, picture);
}

// Input kind 1: the picture in memory; kind 0: the file, at offset 0; with
// `set`'s kernels.
void GetPictureEntry(benchmark::State& state, const Picture* picture, bool from_file,
                     maki::KernelSet set) {
  if (!maki::ChooseKernelSet(set)) {
    Fail(state, std::string("cannot choose the kernel set ") + maki::KernelSetName(set));
    return;
  }
  const LPCSTR input = from_file ? picture->path.c_str()
                                 : reinterpret_cast<LPCSTR>(picture->bytes.data());
  const LONG_PTR offset_or_size = from_file ? 0 : static_cast<LONG_PTR>(picture->bytes.size());
  const unsigned kind = from_file ? 0 : 1;
  HGLOBAL header = nullptr, pixels = nullptr;
  const int result = GetPicture(input, offset_or_size, kind, &header, &pixels, nullptr, 0);
  const std::string difference =
      DifferenceFromReference(*picture, static_cast<ResultCode>(result), header, pixels);
  LocalFree(header);
  LocalFree(pixels);
  if (!difference.empty()) {
    Fail(state, "GetPicture of " + picture->name + ": " + difference);
    return;
  }
  AllocationCount count;
  for (auto _ : state) {
    const int answer = GetPicture(input, offset_or_size, kind, &header, &pixels, nullptr, 0);
    benchmark::DoNotOptimize(answer);
    LocalFree(header);
    LocalFree(pixels);
  }
  count.Check(state);
}

// The information counts flag bits for the picture's length, with `set`'s
// kernels.
void GetPictureInfoEntry(benchmark::State& state, const Picture* picture, maki::KernelSet set) {
  if (!maki::ChooseKernelSet(set)) {
    Fail(state, std::string("cannot choose the kernel set ") + maki::KernelSetName(set));
    return;
  }
  PictureInfo from_file = {}, from_memory = {};
  const int file_result = GetPictureInfo(picture->path.c_str(), 0, 0, &from_file);
  const int memory_result =
      GetPictureInfo(reinterpret_cast<LPCSTR>(picture->bytes.data()),
                     static_cast<LONG_PTR>(picture->bytes.size()), 1, &from_memory);
  const bool same_text =
      from_file.hInfo != nullptr && from_memory.hInfo != nullptr &&
      decode_record::BlockBytes(from_file.hInfo) == decode_record::BlockBytes(from_memory.hInfo);
  LocalFree(from_file.hInfo);
  LocalFree(from_memory.hInfo);
  if (file_result != 0 || memory_result != 0 || from_file.width != 640 ||
      from_file.height != from_memory.height || from_file.colorDepth != 4 || !same_text) {
    Fail(state, "GetPictureInfo of " + picture->name + " differs between file and memory");
    return;
  }
  for (auto _ : state) {
    PictureInfo info;
    const int answer = GetPictureInfo(picture->path.c_str(), 0, 0, &info);
    benchmark::DoNotOptimize(answer);
    LocalFree(info.hInfo);
  }
}

void IsSupportedEntry(benchmark::State& state, const Picture* picture) {
  const int fd = open(picture->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || IsSupported(picture->path.c_str(), static_cast<ULONG_PTR>(fd)) != -1) {
    if (fd >= 0) close(fd);
    Fail(state, "IsSupported does not take " + picture->name);
    return;
  }
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    const int answer = IsSupported(picture->path.c_str(), static_cast<ULONG_PTR>(fd));
    benchmark::DoNotOptimize(answer);
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else {
      arguments.push_back(argv[i]);
    }
  }
  int argument_count = static_cast<int>(arguments.size());
  benchmark::Initialize(&argument_count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(argument_count, arguments.data())) return 2;

  // coffee.mki is the natural-picture sample: a dithered photograph, 58% of
  // its pixel pairs flagged. lake_at_sunset.mki is drawn with flat colours.
  static std::vector<Picture> pictures = {
      {"coffee", kSource + "/samples/coffee.mki", {}, {}},
      {"lake_at_sunset", kSource + "/samples/lake_at_sunset.mki", {}, {}},
      {"allflags", kSource + "/tests/fixtures/allflags.mki", {}, {}},
      {"flat", kSource + "/tests/fixtures/flat.mki", {}, {}},
  };
  for (Picture& picture : pictures) {
    picture.bytes = test_files::ReadFile(picture.path);
    ReferenceMaki reference;
    picture.reference = decode_record::Decode(reference, picture.bytes.data(),
                                              picture.bytes.size(), -1, false);
    if (picture.bytes.empty() || picture.reference.result != kSuccess ||
        picture.reference.pixels.size() != kPixelBytes) {
      std::fprintf(stderr, "mki_bench: cannot decode %s\n", picture.path.c_str());
      return 1;
    }
  }
  const Picture* natural = &pictures[0];
  // Every committed sample, for the PNG writers.
  static std::vector<Picture> sample_pictures;
  for (const char* name : {"astronaut", "chelsea_cat", "coffee", "interference_rings",
                           "lake_at_sunset", "rocket_launch"}) {
    Picture picture = {name, kSource + "/samples/" + name + ".mki", {}, {}};
    picture.bytes = test_files::ReadFile(picture.path);
    ReferenceMaki reference;
    picture.reference = decode_record::Decode(reference, picture.bytes.data(),
                                              picture.bytes.size(), -1, false);
    if (picture.reference.result != kSuccess || picture.reference.pixels.size() != kPixelBytes) {
      std::fprintf(stderr, "mki_bench: cannot decode %s\n", picture.path.c_str());
      return 1;
    }
    sample_pictures.push_back(picture);
  }
  static std::vector<const Picture*> samples;
  for (const Picture& picture : sample_pictures) samples.push_back(&picture);
  const maki::KernelSet best = maki::ActiveKernelSet();

  std::vector<benchmark::internal::Benchmark*> all;
  all.push_back(benchmark::RegisterBenchmark("memcpy/128000", Memcpy, natural));
  all.push_back(benchmark::RegisterBenchmark(
      "memcpy/1024000", MemcpyOutput<kRgbaBytes, MAKI_FORMAT_RGBA8>, natural));
  all.push_back(benchmark::RegisterBenchmark(
      "memcpy/256000", MemcpyOutput<kIndexBytes, MAKI_FORMAT_INDEX8>, natural));
  all.push_back(benchmark::RegisterBenchmark(("libpng/" + natural->name).c_str(), Libpng, natural));
  for (const Picture& picture : pictures) {
    all.push_back(benchmark::RegisterBenchmark(("Maki::Decode/" + picture.name).c_str(), Decode,
                                               &picture, best));
  }
  for (maki::KernelSet set : maki::kAllKernelSets) {
    if (!maki::KernelSetRuns(set)) continue;
    const std::string name =
        "Maki::Decode/" + natural->name + "/" + maki::KernelSetName(set);
    all.push_back(benchmark::RegisterBenchmark(name.c_str(), Decode, natural, set));
  }
  const Picture* every_flag = &pictures[2];
  for (const Picture* picture : {natural, every_flag}) {
    all.push_back(benchmark::RegisterBenchmark(
        ("maki_decode/packed4/" + picture->name).c_str(), LibraryDecode, picture,
        LibraryRow{MAKI_FORMAT_PACKED4, MAKI_ROWS_BOTTOM_UP, best}));
    all.push_back(benchmark::RegisterBenchmark(
        ("maki_decode/rgba8/" + picture->name).c_str(), LibraryDecode, picture,
        LibraryRow{MAKI_FORMAT_RGBA8, MAKI_ROWS_TOP_DOWN, best}));
  }
  // Each output format of the natural picture in each vector set, for the
  // targets that hold every set: maki_decode/FORMAT/coffee/SET.
  struct PerSetRow {
    const char* name;
    maki_format format;
    maki_row_order order;
  };
  const PerSetRow per_set_rows[] = {
      {"packed4", MAKI_FORMAT_PACKED4, MAKI_ROWS_BOTTOM_UP},
      {"packed4_top_down", MAKI_FORMAT_PACKED4, MAKI_ROWS_TOP_DOWN},
      {"index8", MAKI_FORMAT_INDEX8, MAKI_ROWS_TOP_DOWN},
      {"rgb8", MAKI_FORMAT_RGB8, MAKI_ROWS_TOP_DOWN},
      {"rgba8", MAKI_FORMAT_RGBA8, MAKI_ROWS_TOP_DOWN},
  };
  std::vector<maki::KernelSet> vector_sets;
  for (maki::KernelSet set : maki::kAllKernelSets) {
    if (set != maki::KernelSet::kPortable && maki::KernelSetRuns(set)) vector_sets.push_back(set);
  }
  auto per_set = [&](const std::string& format, maki::KernelSet set) {
    return "maki_decode/" + format + "/" + natural->name + "/" + maki::KernelSetName(set);
  };
  for (maki::KernelSet set : vector_sets) {
    for (const PerSetRow& row : per_set_rows) {
      all.push_back(benchmark::RegisterBenchmark(per_set(row.name, set).c_str(), LibraryDecode,
                                                 natural, LibraryRow{row.format, row.order, set}));
    }
  }
  all.push_back(benchmark::RegisterBenchmark(("reference/" + natural->name).c_str(),
                                             ReferenceDecode, natural));
  all.push_back(benchmark::RegisterBenchmark(("GetPicture/memory/" + natural->name).c_str(),
                                             GetPictureEntry, natural, false, best));
  all.push_back(benchmark::RegisterBenchmark(("GetPicture/file/" + natural->name).c_str(),
                                             GetPictureEntry, natural, true, best));
  all.push_back(benchmark::RegisterBenchmark(("GetPictureInfo/file/" + natural->name).c_str(),
                                             GetPictureInfoEntry, natural, best));
  all.push_back(benchmark::RegisterBenchmark(("IsSupported/file/" + natural->name).c_str(),
                                             IsSupportedEntry, natural));
  all.push_back(benchmark::RegisterBenchmark("PNG write/libpng/samples", PngWrite, &samples,
                                             &WriteWithLibpng));
  all.push_back(benchmark::RegisterBenchmark("PNG write/mki/samples", PngWrite, &samples,
                                             &WriteWithMki));
  for (benchmark::internal::Benchmark* registered : all) {
    registered->Unit(benchmark::kMicrosecond);
    if (smoke) registered->Iterations(3);
  }

  result_table::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  maki::ChooseKernelSet(best);

  const std::string decode = "Maki::Decode/" + natural->name;
  const std::string packed = "maki_decode/packed4/" + natural->name;
  // Maki::Decode of the every-flag picture and the file rows are in the
  // table but set no target: the first pays the zero fill and a write pass
  // (about 1.5 times memcpy) before any work, the second the stand-in's
  // file mapping.
  std::vector<result_table::Target> targets = {
      {"Maki::Decode, natural picture / memcpy", decode, "memcpy/128000", 3, true},
      {"maki_decode to packed 4-bit, natural picture / memcpy", packed, "memcpy/128000", 3, true},
      {"maki_decode to packed 4-bit / Maki::Decode, natural picture", packed, decode, 1, true},
      {"maki_decode to RGBA, natural picture / memcpy of 1,024,000", "maki_decode/rgba8/" + natural->name,
       "memcpy/1024000", 2, true},
      {"maki_decode to RGBA, every flag set / memcpy of 1,024,000", "maki_decode/rgba8/allflags",
       "memcpy/1024000", 2, true},
      {"libpng / Maki::Decode, natural picture", "libpng/" + natural->name, decode, 100, false},
      {"GetPicture, memory (kind 1) / Maki::Decode", "GetPicture/memory/" + natural->name,
       decode, 1.2, true},
      {"PNG write, samples: libpng / mki", "PNG write/libpng/samples", "PNG write/mki/samples", 2,
       false},
      {"PNG bytes, samples: mki / libpng", "PNG write/mki/samples", "PNG write/libpng/samples",
       1, true, "png_bytes"},
  };
  // The speed targets of the kernel sets, each set's rows side by side.
  struct SetLimits {
    maki::KernelSet set;
    double packed;  // packed 4-bit / memcpy of 128,000; 0: none
    double rgba;    // RGBA / memcpy of 1,024,000; 0: none
  };
  const SetLimits limits[] = {{maki::KernelSet::kSsse3, 5, 0},
                              {maki::KernelSet::kAvx2, 3, 1.3},
                              {maki::KernelSet::kAvx512, 0, 0}};
  for (const SetLimits& limit : limits) {
    if (!maki::KernelSetRuns(limit.set)) continue;
    const std::string set = maki::KernelSetName(limit.set);
    if (limit.packed > 0) {
      targets.push_back({"packed 4-bit / memcpy of 128,000, " + set + " set",
                         per_set("packed4", limit.set), "memcpy/128000", limit.packed, true});
    }
    if (limit.rgba > 0) {
      targets.push_back({"RGBA / memcpy of 1,024,000, " + set + " set", per_set("rgba8", limit.set),
                         "memcpy/1024000", limit.rgba, true});
    }
    targets.push_back({"RGB8 / RGBA8, " + set + " set", per_set("rgb8", limit.set),
                       per_set("rgba8", limit.set), 1.2, true});
    targets.push_back({"INDEX8 / memcpy of 256,000, " + set + " set", per_set("index8", limit.set),
                       "memcpy/256000", 1.5, true});
    targets.push_back({"packed top-down / bottom-up, " + set + " set",
                       per_set("packed4_top_down", limit.set), per_set("packed4", limit.set), 1.2,
                       true});
  }
  std::printf("\nmaki_decode uses the %s kernels by default.\n", maki::KernelSetName(best));
  result_table::Print(collector.rows(), "memcpy/128000", targets, smoke);
  benchmark::Shutdown();
  if (g_failed) {
    std::fprintf(stderr, "mki_bench: a check failed; see above\n");
    return 1;
  }
  return 0;
}
