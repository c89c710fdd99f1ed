// How fast a MAKI v1 picture gets from bytes to pixels, beside baselines
// measured in the same run: memcpy of the bytes a decode writes, and libpng
// decoding the same picture from a 4-bit palette PNG.
//
// Every row first checks its output against the straightforward decoder
// (tests/common/reference_decoder.cpp) and stops the run with a non-zero
// exit if it differs; only then is it timed, min-of-N (bench/min_of_n.h):
// 2,000 rounds in one process pinned to one core, each row once untimed and
// once timed a round in a shuffled order, every output buffer the benchmark
// owns 64-byte aligned. The run is made in three processes one after the
// other; the table gives each row's median over them and each target's
// ratio with its spread over the three (the largest minus the smallest, over
// the median), in core cycles from a dependent-add chain timed in the same
// rounds, so that a clock change between processes does not move a ratio.
//
//   mki_bench [--smoke] [--filter=TEXT] [--rounds=N] [--processes=N]
//             [--doc=FILE]
//
// --smoke: every check and three rounds in this process; its timings mean
// nothing. --filter: only rows whose name holds TEXT. --doc: the processor,
// the rows and the targets written into FILE between its two marker lines.
//
// What each row times, per round:
//   memcpy/128000           memcpy between two warm 128,000-byte buffers
//   memcpy/1024000          the same for 1,024,000 bytes, a picture in RGBA
//   memcpy/256000           a copy of what INDEX8 writes
//   maki_decode/packed4/NAME  the library's C API into a warm buffer, packed
//                           4-bit rows bottom-up as in a DIB, with the
//                           caller's scratch: the decode without the module
//   maki_decode/rgba8/NAME  the same to RGBA, top row first
//   maki_decode/FORMAT/coffee/SET  one output format (packed4 bottom-up,
//                           packed4_top_down, index8, rgb8, rgba8) with the
//                           kernel set SET, for each set that runs
//   libpng/NAME             png_create_read_struct to png_destroy_read_struct,
//                           rows into a warm buffer
//   Maki::Decode/NAME[/SET] a Maki on the stack, GetPicture (no progress
//                           function) on a fresh DibBuffer, which runs Decode:
//                           signature and length check, DibBuffer::Create
//                           (both blocks allocated zero-filled), palette,
//                           flag_plane, both passes; then Unlock and GlobalFree
//                           of both blocks. SET names a kernel set; without
//                           it Decode uses the best one the processor runs.
//                           Its output lies where the stand-in's allocator
//                           puts it, as the module's does.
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
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/min_of_n.h"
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

extern char** environ;

namespace {

using min_of_n::Operation;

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

// Marks the run failed; returns false.
bool Fail(const std::string& row, const std::string& why) {
  std::fprintf(stderr, "mki_bench: %s: %s\n", row.c_str(), why.c_str());
  g_failed = true;
  return false;
}

// Buffers on 64-byte lines, kept for the whole run: where an output lies
// moves a vector decode's time by a fifth, so no row leaves it to the heap.
uint8_t* AlignedBytes(size_t size) {
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  static std::vector<std::unique_ptr<uint8_t, Free>> kept;
  const size_t rounded = (size + 63) / 64 * 64;
  kept.emplace_back(static_cast<uint8_t*>(std::aligned_alloc(64, rounded)));
  std::memset(kept.back().get(), 0, rounded);
  return kept.back().get();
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

// A few calls of `run` under the stand-in's counters: each must take
// exactly the two DIB blocks and the one flag map, and leave nothing alive.
// The counts per call go into the row's counters.
bool CheckAllocations(Operation& op) {
  constexpr long kCalls = 3;
  stand_in::ResetCounters();
  const stand_in::Counters before = stand_in::ReadCounters();
  for (long i = 0; i < kCalls; ++i) op.run();
  const stand_in::Counters after = stand_in::ReadCounters();
  op.counters["global_blocks_per_call"] = static_cast<double>(after.global_allocations) / kCalls;
  op.counters["heap_blocks_per_call"] = static_cast<double>(after.heap_allocations) / kCalls;
  if (after.global_allocations != 2 * kCalls || after.heap_allocations != kCalls) {
    return Fail(op.name, "a decode allocated more than two DIB blocks and one flag map");
  }
  if (after.live_global_blocks != before.live_global_blocks ||
      after.live_heap_blocks != before.live_heap_blocks ||
      after.live_handles != before.live_handles || after.live_views != before.live_views ||
      after.bad_releases != 0) {
    return Fail(op.name, "a decode left blocks, handles or views behind");
  }
  return true;
}

// Kernel sets are chosen per call: the rows of all sets take turns.
bool CanChoose(const std::string& row, maki::KernelSet set) {
  if (maki::ChooseKernelSet(set)) return true;
  return Fail(row, std::string("cannot choose the kernel set ") + maki::KernelSetName(set));
}

// --- Baselines -----------------------------------------------------------------

// The plain copy as fast as the machine does it: warm buffers on cache
// lines, nothing but the copy in the call.
bool Copy(Operation& op, const std::vector<uint8_t>& bytes, size_t size) {
  if (bytes.size() != size) return Fail(op.name, "the reference has not the bytes to copy");
  uint8_t* from = AlignedBytes(size);
  uint8_t* to = AlignedBytes(size);
  std::memcpy(from, bytes.data(), size);
  std::memcpy(to, from, size);
  if (std::memcmp(to, bytes.data(), size) != 0) return Fail(op.name, "memcpy did not copy");
  op.output = to;
  op.run = [from, to, size] {
    std::memcpy(to, from, size);
    __asm__ volatile("" : : "r"(to) : "memory");
  };
  return true;
}

bool Libpng(Operation& op, const Picture* picture) {
  const std::vector<uint8_t> png =
      png_baseline::Encode(picture->reference.header, picture->reference.pixels);
  uint8_t* rows = AlignedBytes(kPixelBytes);
  if (png.empty() || !png_baseline::DecodeRows(png, rows)) {
    return Fail(op.name, "libpng could not round-trip " + picture->name);
  }
  for (size_t r = 0; r < 400; ++r) {  // the DIB holds its rows bottom-up
    if (std::memcmp(rows + r * 320, picture->reference.pixels.data() + (399 - r) * 320, 320) !=
        0) {
      return Fail(op.name, "libpng's rows differ from the reference DIB at row " +
                               std::to_string(r));
    }
  }
  op.output = rows;
  op.counters["png_bytes"] = static_cast<double>(png.size());
  op.run = [png, rows] { png_baseline::DecodeRows(png, rows); };
  return true;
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

// Every sample written per call; first each file is read back through
// libpng and must hold the reference's indexes and palette.
bool PngWrite(Operation& op, const std::vector<const Picture*>* samples, PngWriter write) {
  auto packed = std::make_shared<std::vector<mki_tool::PackedPicture>>();
  size_t bytes = 0;
  for (const Picture* picture : *samples) {
    packed->push_back(Packed(*picture));
    const std::vector<uint8_t> file = write(*picture, packed->back());
    const mki_tool::LoadedPng png = mki_tool::ReadPng(file, false);
    bool same = png.ok() && png.indexed && png.width == 640 && png.height == 400 &&
                png.palette.size() == 16;
    for (int i = 0; same && i < 16; ++i) same = png.palette[i] == packed->back().palette[i];
    for (size_t p = 0; same && p < png.indexes.size(); ++p) {
      const uint8_t pair = packed->back().rows[p / 2];
      same = png.indexes[p] == (p % 2 == 0 ? pair >> 4 : pair & 0x0F);
    }
    if (!same) return Fail(op.name, "the PNG of " + picture->name + " does not read back");
    bytes += file.size();
  }
  op.counters["png_bytes"] = static_cast<double>(bytes);
  op.counters["pictures"] = static_cast<double>(samples->size());
  op.run = [samples, packed, write] {
    for (size_t i = 0; i < samples->size(); ++i) {
      volatile size_t size = write(*(*samples)[i], (*packed)[i]).size();
      (void)size;
    }
  };
  return true;
}

// --- The decoder and the entries ----------------------------------------------

// A fresh `Decoder`'s GetPicture a call, its DIB freed each time.
template <typename Decoder>
void GetPictureOnce(const Picture* picture) {
  const ByteSpan data = {picture->bytes.data(), picture->bytes.size()};
  Decoder decoder;
  DibBuffer buffer = {};
  volatile ResultCode result = decoder.GetPicture(data, &buffer, nullptr, 0);
  (void)result;
  buffer.Unlock();
  GlobalFree(buffer.header_handle);
  GlobalFree(buffer.pixel_handle);
}

bool Decode(Operation& op, const Picture* picture, maki::KernelSet set) {
  if (!CanChoose(op.name, set)) return false;
  Maki checked;
  const std::string difference = decode_record::FirstDifference(
      decode_record::Decode(checked, picture->bytes.data(), picture->bytes.size(), -1, false),
      picture->reference);
  if (!difference.empty()) return Fail(op.name, "Maki::Decode of " + picture->name + ": " + difference);
  op.run = [picture, set] {
    maki::ChooseKernelSet(set);
    GetPictureOnce<Maki>(picture);
  };
  return CheckAllocations(op);
}

// The C API into a warm buffer of the caller's, with the caller's scratch,
// in `format` and `order` with `set`'s kernels, checked against the
// reference first: once into a guarded buffer (nothing written outside the
// picture), then into the timed, aligned one.
struct LibraryRow {
  maki_format format;
  maki_row_order order;
  maki::KernelSet set;
};

bool LibraryDecode(Operation& op, const Picture* picture, LibraryRow row) {
  if (!CanChoose(op.name, row.set)) return false;
  static uint8_t* scratch = AlignedBytes(MAKI_SCRATCH_BYTES);
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = row.format;
  options.row_order = row.order;
  options.scratch = scratch;
  const decoded_rows::Layout layout = {row.format, row.order, 0};
  decoded_rows::GuardedOutput guarded(decoded_rows::OutSize(layout));
  const maki_status checked = maki_decode(picture->bytes.data(), picture->bytes.size(),
                                          guarded.out(), guarded.size(), &options);
  const std::string difference = decoded_rows::CheckOutput(
      guarded, layout,
      decoded_rows::ExpectedPicture(picture->reference, picture->bytes, row.format), 400);
  if (checked != MAKI_OK || !difference.empty()) {
    return Fail(op.name, "maki_decode of " + picture->name + " differs from the reference: " +
                             (checked != MAKI_OK ? maki_status_message(checked) : difference));
  }
  const size_t size = guarded.size();
  uint8_t* out = AlignedBytes(size);
  if (maki_decode(picture->bytes.data(), picture->bytes.size(), out, size, &options) != MAKI_OK ||
      std::memcmp(out, guarded.out(), size) != 0) {
    return Fail(op.name, "maki_decode into an aligned buffer differs from the guarded one");
  }
  op.output = out;
  op.counters["bytes"] = static_cast<double>(size);
  op.run = [picture, options, out, size, set = row.set] {
    maki::ChooseKernelSet(set);
    volatile maki_status status =
        maki_decode(picture->bytes.data(), picture->bytes.size(), out, size, &options);
    (void)status;
    __asm__ volatile("" : : "r"(out) : "memory");
  };
  return true;
}

// The straightforward decoder itself, one flag bit and one pair at a time:
// what the kernels are measured against in the tests, timed like Decode.
bool ReferenceDecode(Operation& op, const Picture* picture) {
  op.run = [picture] { GetPictureOnce<ReferenceMaki>(picture); };
  return CheckAllocations(op);
}

// Input kind 1: the picture in memory; kind 0: the file, at offset 0; with
// `set`'s kernels.
bool GetPictureEntry(Operation& op, const Picture* picture, bool from_file, maki::KernelSet set) {
  if (!CanChoose(op.name, set)) return false;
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
  if (!difference.empty()) return Fail(op.name, "GetPicture of " + picture->name + ": " + difference);
  op.run = [input, offset_or_size, kind, set] {
    maki::ChooseKernelSet(set);
    HGLOBAL h = nullptr, p = nullptr;
    volatile int answer = GetPicture(input, offset_or_size, kind, &h, &p, nullptr, 0);
    (void)answer;
    LocalFree(h);
    LocalFree(p);
  };
  return CheckAllocations(op);
}

// The information counts flag bits for the picture's length, with `set`'s
// kernels.
bool GetPictureInfoEntry(Operation& op, const Picture* picture, maki::KernelSet set) {
  if (!CanChoose(op.name, set)) return false;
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
    return Fail(op.name, "GetPictureInfo of " + picture->name + " differs between file and memory");
  }
  op.run = [picture, set] {
    maki::ChooseKernelSet(set);
    PictureInfo info;
    volatile int answer = GetPictureInfo(picture->path.c_str(), 0, 0, &info);
    (void)answer;
    LocalFree(info.hInfo);
  };
  return true;
}

bool IsSupportedEntry(Operation& op, const Picture* picture) {
  const int fd = open(picture->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || IsSupported(picture->path.c_str(), static_cast<ULONG_PTR>(fd)) != -1) {
    if (fd >= 0) close(fd);
    return Fail(op.name, "IsSupported does not take " + picture->name);
  }
  op.run = [picture, fd] {
    lseek(fd, 0, SEEK_SET);
    volatile int answer = IsSupported(picture->path.c_str(), static_cast<ULONG_PTR>(fd));
    (void)answer;
  };
  return true;
}

bool ReadPicture(Picture& picture) {
  picture.bytes = test_files::ReadFile(picture.path);
  ReferenceMaki reference;
  picture.reference =
      decode_record::Decode(reference, picture.bytes.data(), picture.bytes.size(), -1, false);
  if (picture.bytes.empty() || picture.reference.result != kSuccess ||
      picture.reference.pixels.size() != kPixelBytes) {
    std::fprintf(stderr, "mki_bench: cannot decode %s\n", picture.path.c_str());
    return false;
  }
  return true;
}

// The sets the rows are capped to: every set that runs, portable first.
std::vector<maki::KernelSet> CappedSets() {
  std::vector<maki::KernelSet> sets;
  for (maki::KernelSet set : maki::kAllKernelSets) {
    if (maki::KernelSetRuns(set)) sets.push_back(set);
  }
  return sets;
}

const char* const kNatural = "coffee";

std::string PerSet(const std::string& format, maki::KernelSet set) {
  return "maki_decode/" + format + "/" + kNatural + "/" + maki::KernelSetName(set);
}

// Checks and times every row whose name holds `filter`, in this process.
bool MeasureHere(const std::string& filter, const min_of_n::Options& options,
                 std::vector<min_of_n::Measured>* measured) {
  // coffee.mki is the natural-picture sample: a dithered photograph, 58% of
  // its pixel pairs flagged. lake_at_sunset.mki is drawn with flat colours.
  static std::vector<Picture> pictures = {
      {kNatural, kSource + "/samples/coffee.mki", {}, {}},
      {"lake_at_sunset", kSource + "/samples/lake_at_sunset.mki", {}, {}},
      {"allflags", kSource + "/tests/fixtures/allflags.mki", {}, {}},
      {"flat", kSource + "/tests/fixtures/flat.mki", {}, {}},
  };
  for (Picture& picture : pictures) {
    if (!ReadPicture(picture)) return false;
  }
  const Picture* natural = &pictures[0];
  const Picture* every_flag = &pictures[2];
  // Every committed sample, for the PNG writers.
  static std::vector<Picture> sample_pictures;
  for (const char* name : {"astronaut", "chelsea_cat", "coffee", "interference_rings",
                           "lake_at_sunset", "rocket_launch"}) {
    sample_pictures.push_back({name, kSource + "/samples/" + name + ".mki", {}, {}});
    if (!ReadPicture(sample_pictures.back())) return false;
  }
  static std::vector<const Picture*> samples;
  for (const Picture& picture : sample_pictures) samples.push_back(&picture);
  const maki::KernelSet best = maki::ActiveKernelSet();

  std::vector<Operation> operations;
  auto add = [&](const std::string& name, const std::function<bool(Operation&)>& prepare) {
    // The baselines always run: every ratio needs them.
    if (name.find(filter) == std::string::npos && name.rfind("memcpy/", 0) != 0) return;
    Operation op;
    op.name = name;
    if (prepare(op)) operations.push_back(std::move(op));
  };
  const std::vector<uint8_t>& pixels = natural->reference.pixels;
  add("memcpy/128000", [&](Operation& op) { return Copy(op, pixels, kPixelBytes); });
  add("memcpy/1024000", [&](Operation& op) {
    return Copy(op, decoded_rows::ExpectedPicture(natural->reference, natural->bytes,
                                                  MAKI_FORMAT_RGBA8), kRgbaBytes);
  });
  add("memcpy/256000", [&](Operation& op) {
    return Copy(op, decoded_rows::ExpectedPicture(natural->reference, natural->bytes,
                                                  MAKI_FORMAT_INDEX8), kIndexBytes);
  });
  add("libpng/" + natural->name, [&](Operation& op) { return Libpng(op, natural); });
  for (const Picture& picture : pictures) {
    add("Maki::Decode/" + picture.name,
        [&](Operation& op) { return Decode(op, &picture, best); });
  }
  for (maki::KernelSet set : CappedSets()) {
    add("Maki::Decode/" + natural->name + "/" + maki::KernelSetName(set),
        [&](Operation& op) { return Decode(op, natural, set); });
  }
  for (const Picture* picture : {natural, every_flag}) {
    add("maki_decode/packed4/" + picture->name, [&](Operation& op) {
      return LibraryDecode(op, picture, {MAKI_FORMAT_PACKED4, MAKI_ROWS_BOTTOM_UP, best});
    });
    add("maki_decode/rgba8/" + picture->name, [&](Operation& op) {
      return LibraryDecode(op, picture, {MAKI_FORMAT_RGBA8, MAKI_ROWS_TOP_DOWN, best});
    });
  }
  // Each output format of the natural picture in each set, for the targets
  // that hold every set: maki_decode/FORMAT/coffee/SET.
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
  for (maki::KernelSet set : CappedSets()) {
    for (const PerSetRow& row : per_set_rows) {
      add(PerSet(row.name, set), [&](Operation& op) {
        return LibraryDecode(op, natural, {row.format, row.order, set});
      });
    }
  }
  add("reference/" + natural->name, [&](Operation& op) { return ReferenceDecode(op, natural); });
  add("GetPicture/memory/" + natural->name,
      [&](Operation& op) { return GetPictureEntry(op, natural, false, best); });
  add("GetPicture/file/" + natural->name,
      [&](Operation& op) { return GetPictureEntry(op, natural, true, best); });
  add("GetPictureInfo/file/" + natural->name,
      [&](Operation& op) { return GetPictureInfoEntry(op, natural, best); });
  add("IsSupported/file/" + natural->name,
      [&](Operation& op) { return IsSupportedEntry(op, natural); });
  add("PNG write/libpng/samples",
      [&](Operation& op) { return PngWrite(op, &samples, &WriteWithLibpng); });
  add("PNG write/mki/samples", [&](Operation& op) { return PngWrite(op, &samples, &WriteWithMki); });
  if (g_failed) return false;

  *measured = min_of_n::Run(operations, options);
  maki::ChooseKernelSet(best);
  return true;
}

// One process's rows as lines of tab-separated fields.
bool WriteRows(const std::string& path, int core, const std::vector<min_of_n::Measured>& rows) {
  std::ofstream out(path);
  out << "core\t" << core << "\n";
  out.precision(10);
  for (const min_of_n::Measured& row : rows) {
    out << "row\t" << row.name << "\t" << row.microseconds << "\t" << row.cycles << "\t"
        << row.rounds << "\t" << row.output_offset << "\t";
    for (const auto& counter : row.counters) out << counter.first << "=" << counter.second << ";";
    out << "\n";
  }
  return static_cast<bool>(out);
}

bool ReadRows(const std::string& path, result_table::Process* process) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() == 2 && fields[0] == "core") {
      process->core = std::stoi(fields[1]);
    } else if (fields.size() >= 6 && fields[0] == "row") {
      min_of_n::Measured row;
      row.name = fields[1];
      row.microseconds = std::stod(fields[2]);
      row.cycles = std::stod(fields[3]);
      row.rounds = static_cast<unsigned>(std::stoul(fields[4]));
      row.output_offset = std::stoi(fields[5]);
      std::stringstream counters(fields.size() > 6 ? fields[6] : "");
      for (std::string pair; std::getline(counters, pair, ';');) {
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) {
          row.counters[pair.substr(0, equals)] = std::stod(pair.substr(equals + 1));
        }
      }
      process->rows.push_back(row);
    }
  }
  return !process->rows.empty();
}

// This program again, as a child that measures and writes its rows.
bool RunChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<result_table::Target> Targets() {
  const std::string decode = std::string("Maki::Decode/") + kNatural;
  const std::string packed = std::string("maki_decode/packed4/") + kNatural;
  // Maki::Decode of the every-flag picture and the file rows are in the
  // table but set no target: the first pays the zero fill and a write pass
  // (about 1.5 times memcpy) before any work, the second the stand-in's
  // file mapping.
  std::vector<result_table::Target> targets = {
      {"Maki::Decode, natural picture / memcpy", decode, "memcpy/128000", 3, true},
      {"maki_decode to packed 4-bit / Maki::Decode, natural picture", packed, decode, 1, true},
      {"maki_decode to RGBA, every flag set / memcpy of 1,024,000", "maki_decode/rgba8/allflags",
       "memcpy/1024000", 2, true},
      {"libpng / Maki::Decode, natural picture", std::string("libpng/") + kNatural, decode, 100,
       false},
      {"GetPicture, memory (kind 1) / Maki::Decode", std::string("GetPicture/memory/") + kNatural,
       decode, 1.2, true},
      {"PNG write, samples: libpng / mki", "PNG write/libpng/samples", "PNG write/mki/samples", 2,
       false},
      {"PNG bytes, samples: mki / libpng", "PNG write/mki/samples", "PNG write/libpng/samples",
       1, true, "png_bytes"},
  };
  // The kernel sets' targets, each set's rows side by side. The packed
  // rows against memcpy are the sets' own; INDEX8 holds the packed decode
  // and one more pass over its bytes, so it is held to the packed decode.
  struct SetLimits {
    maki::KernelSet set;
    double packed;  // packed 4-bit / memcpy of 128,000
    double rgba;    // RGBA / memcpy of 1,024,000; 0: none
  };
  const SetLimits limits[] = {{maki::KernelSet::kPortable, 40, 0},
                              {maki::KernelSet::kNeon, 0, 0},
                              {maki::KernelSet::kSsse3, 6, 0},
                              {maki::KernelSet::kAvx2, 4, 1.2},
                              {maki::KernelSet::kAvx512, 2.5, 1.2}};
  for (const SetLimits& limit : limits) {
    if (!maki::KernelSetRuns(limit.set)) continue;
    const std::string set = maki::KernelSetName(limit.set);
    const std::string packed_row = PerSet("packed4", limit.set);
    if (limit.packed > 0) {
      targets.push_back({"packed 4-bit / memcpy of 128,000, " + set, packed_row, "memcpy/128000",
                         limit.packed, true});
    }
    if (limit.rgba > 0) {
      targets.push_back({"RGBA / memcpy of 1,024,000, " + set, PerSet("rgba8", limit.set),
                         "memcpy/1024000", limit.rgba, true});
    }
    targets.push_back({"INDEX8 / packed 4-bit, " + set, PerSet("index8", limit.set), packed_row,
                       1.3, true});
    targets.push_back({"RGB8 / RGBA8, " + set, PerSet("rgb8", limit.set),
                       PerSet("rgba8", limit.set), 1.0, true});
    targets.push_back({"packed top-down / bottom-up, " + set,
                       PerSet("packed4_top_down", limit.set), packed_row, 1.2, true});
    if (limit.set == maki::KernelSet::kPortable) {
      // The path of every processor without a vector set, and of plain wasm.
      targets.push_back({"INDEX8 / RGBA8, portable", PerSet("index8", limit.set),
                         PerSet("rgba8", limit.set), 1.0, true});
    }
  }
  return targets;
}

std::string SetsThatRun() {
  std::string sets;
  for (maki::KernelSet set : CappedSets()) {
    if (!sets.empty()) sets += ", ";
    sets += maki::KernelSetName(set);
  }
  return sets;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::string filter, child_out, doc;
  min_of_n::Options options;
  unsigned processes = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](const char* prefix) -> const char* {
      const size_t length = std::strlen(prefix);
      return argument.compare(0, length, prefix) == 0 ? argv[i] + length : nullptr;
    };
    if (argument == "--smoke") {
      smoke = true;
    } else if (const char* text = value("--filter=")) {
      filter = text;
    } else if (const char* rounds = value("--rounds=")) {
      options.rounds = static_cast<unsigned>(std::strtoul(rounds, nullptr, 10));
    } else if (const char* count = value("--processes=")) {
      processes = static_cast<unsigned>(std::strtoul(count, nullptr, 10));
    } else if (const char* path = value("--child=")) {
      child_out = path;
    } else if (const char* path = value("--doc=")) {
      doc = path;
    } else if (const char* seed = value("--seed=")) {
      options.seed = static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
    } else {
      std::fprintf(stderr,
                   "usage: mki_bench [--smoke] [--filter=TEXT] [--rounds=N] [--processes=N] "
                   "[--doc=FILE]\n");
      return 2;
    }
  }
  if (smoke) {
    options.rounds = 3;
    processes = 1;
  }
  if (options.rounds == 0 || processes == 0) return 2;

  result_table::Report report;
  const min_of_n::Processor processor = min_of_n::DescribeProcessor();
  report.processor = processor.vendor + " " + processor.brand + ", family " +
                     std::to_string(processor.family) + " model " +
                     std::to_string(processor.model) + " stepping " +
                     std::to_string(processor.stepping);
  report.sets = SetsThatRun();
  report.best = maki::KernelSetName(maki::ActiveKernelSet());
  report.rounds = options.rounds;
  report.smoke = smoke;

  if (!child_out.empty() || processes == 1) {
    const int core = min_of_n::PinToCurrentCore();
    std::vector<min_of_n::Measured> rows;
    if (!MeasureHere(filter, options, &rows)) {
      std::fprintf(stderr, "mki_bench: a check failed; see above\n");
      return 1;
    }
    if (!child_out.empty()) return WriteRows(child_out, core, rows) ? 0 : 1;
    report.processes.push_back({core, rows});
  } else {
    for (unsigned k = 0; k < processes; ++k) {
      const std::string out = "out/bench-native-" + std::to_string(k + 1) + ".tsv";
      std::vector<std::string> arguments = {argv[0], "--child=" + out,
                                            "--rounds=" + std::to_string(options.rounds),
                                            "--seed=" + std::to_string(options.seed + k),
                                            "--filter=" + filter};
      std::fprintf(stderr, "mki_bench: process %u of %u\n", k + 1, processes);
      result_table::Process process;
      if (!RunChild(arguments) || !ReadRows(out, &process)) {
        std::fprintf(stderr, "mki_bench: process %u failed\n", k + 1);
        return 1;
      }
      report.processes.push_back(process);
    }
  }
  const std::vector<result_table::Target> targets = Targets();
  result_table::Print(report, "memcpy/128000", targets);
  if (!doc.empty() && !smoke && !result_table::WriteIntoDoc(doc, report, targets)) {
    std::fprintf(stderr, "mki_bench: cannot write the table into %s\n", doc.c_str());
    return 1;
  }
  return 0;
}
