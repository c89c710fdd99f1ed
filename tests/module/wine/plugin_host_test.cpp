// Drives the built module on the real Windows loader (Wine) the way a
// viewer does: LoadLibrary, every entry found by name with GetProcAddress,
// files opened by the platform, blocks freed with LocalFree. The same cases
// run against mki.spi in the 32-bit build and mki.sph in the x64 one; the
// entries that take a file name run in both forms, ANSI and Unicode.
//
//   plugin_host_test [gtest flags] FIXTURES_DIR PLUGIN
//   plugin_host_test --print-golden FIXTURES_DIR PLUGIN
//
// The second form prints a golden file (tests/common/dib_checksum.h) for the
// fixtures that decode, instead of running the tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/dib_checksum.h"
#include "tests/module/spihost/host_interface.h"
#include "tests/module/wine/host_test_support.h"

namespace {

using namespace host_test;

// Joined on each call because main() fills g_fixtures_dir from the command line; a constant built
// at start-up would hold no folder yet.
std::string GoldenPath() { return g_fixtures_dir + "/golden_dibs.txt"; }

// --- Module -------------------------------------------------------------

TEST(Module, ExportsEveryEntryByPlainName) {
  // main() loaded the module asking for all twelve; check each again here so
  // a missing one shows as a test failure by name.
  const char* names[] = {"DllEntryPoint",    "GetPluginInfo",  "IsSupported",
                         "GetPictureInfo",   "GetPicture",     "GetPreview",
                         "ConfigurationDlg", "GetPluginInfoW", "IsSupportedW",
                         "GetPictureInfoW",  "GetPictureW",    "GetPreviewW"};
  for (const char* name : names) {
    // EXPECT, not ASSERT, so the loop goes on after a miss and one run names every absent entry.
    EXPECT_NE(GetProcAddress(g_plugin.module, name), nullptr) << name;
  }
}

// The order is the point here: decode through the second module, unload it, and only then read the
// blocks and free them.
TEST(Module, BlocksOutliveTheModule) {
  // Some viewers unload the plug-in before they free its blocks: they must
  // come from the process's global memory. A copy under another name gets a
  // module of its own, so unloading it really unloads it.
  const TempFile copy(ReadFileBytes(g_plugin_path));
  host::Plugin second;
  std::string error;
  ASSERT_TRUE(second.Load(copy.path(), true, &error)) << error;
  // Loading a path that is already loaded gives the same handle back and only raises its count.
  // Equal handles would mean that the unload below takes nothing out of the process.
  ASSERT_NE(second.module, g_plugin.module);
  const Bytes picture = MakePicture();
  Dib dib;
  host::PictureInfo info = {};
  EXPECT_EQ(second.GetPictureInfo(reinterpret_cast<const char*>(picture.data()),
                                  LONG_PTR(picture.size()), host::kFromMemory, &info),
            host::kSuccess);
  EXPECT_EQ(second.GetPicture(reinterpret_cast<const char*>(picture.data()),
                              LONG_PTR(picture.size()), host::kFromMemory, &dib.info,
                              &dib.pixels, nullptr, 0),
            host::kSuccess);
  // From here on none of the copy's code or data is mapped, so a block that lay in the module or
  // in a heap it destroys would fail the reads below.
  second.Unload();
  // Without this check the test would also pass if the copy had stayed loaded, and would then
  // prove nothing about the blocks.
  EXPECT_EQ(GetModuleHandleA(copy.path()), nullptr) << "the copy is still loaded";
  ExpectPictureDib(dib, picture, kHeight);
  ReleaseBlock(info.info_text);
}

// --- IsSupported ----------------------------------------------------------

struct HeaderCase {
  const char* label;
  Bytes start;  // the file's first bytes; the viewer pads them to 2 KB
  // What IsSupported must answer: -1 for yes, 0 for no.
  int want;
};

// The rows pin down how much of the start counts. The six characters MAKI01 are enough for a yes,
// whatever follows them; five of them, other case or another digit give a no. Both IsSupported
// forms run over the same list.
std::vector<HeaderCase> HeaderCases() {
  const Bytes picture = MakePicture();
  // The length comes from strlen, so the literal's closing zero is not part of the bytes; any
  // zeros after the text come from the viewer's padding.
  auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
  return {
      {"a MAKI v1 picture", picture, -1},
      {"MAKI01 and nothing else", text("MAKI01"), -1},
      {"MAKI01B", text("MAKI01B"), -1},
      {"lower case", text("maki01A"), 0},
      {"another version", text("MAKI02A"), 0},
      {"first byte differs", text("NAKI01A"), 0},
      {"MAKI0 only", text("MAKI0"), 0},
      {"empty file (all padding)", Bytes(), 0},
  };
}

TEST(IsSupported, FromTheViewersHeaderBytes) {
  for (Form form : kForms) {
    for (const HeaderCase& c : HeaderCases()) {
      SCOPED_TRACE(std::string(FormName(form)) + ", " + c.label);
      Bytes header(2048, 0);
      // Bounded on both sides: a short start leaves the rest zero (MAKI01 fills 6 bytes and 2042
      // zeros follow), and a picture longer than 2048 bytes is cut as a viewer would cut it.
      std::copy_n(c.start.begin(), std::min(c.start.size(), header.size()), header.begin());
      const Bytes before = header;
      // The last argument carries either a file handle or the address of the header bytes; here it
      // is the address. No file picture.mki is made by this test, so the answer has to come from
      // the buffer.
      EXPECT_EQ(IsSupportedIn(form, "picture.mki", reinterpret_cast<ULONG_PTR>(header.data())),
                c.want);
      EXPECT_EQ(header, before) << "the viewer's buffer was written";
    }
  }
}

// A block of the test's own at a chosen address: the header bytes of a
// viewer that happen to lie where a wrong reading of the argument would
// take them for a handle.
class PlacedBlock {
 public:
  // A preferred address of 0 lets the system choose, which together with MEM_TOP_DOWN gives a high
  // address. If the wanted range is taken, VirtualAlloc returns null rather than another place, so
  // callers must check bytes() before use.
  PlacedBlock(ULONG_PTR preferred, DWORD extra_flags) {
    block_ = VirtualAlloc(reinterpret_cast<void*>(preferred), kBytes,
                          MEM_RESERVE | MEM_COMMIT | extra_flags, PAGE_READWRITE);
  }
  ~PlacedBlock() {
    // MEM_RELEASE takes the base address and a size of 0; it gives back the whole reservation, and
    // any other size makes the call fail.
    if (block_ != nullptr) VirtualFree(block_, 0, MEM_RELEASE);
  }
  // The object owns its block; a copy would release the same address a second time.
  PlacedBlock(const PlacedBlock&) = delete;
  PlacedBlock& operator=(const PlacedBlock&) = delete;

  uint8_t* bytes() const { return static_cast<uint8_t*>(block_); }
  ULONG_PTR address() const { return reinterpret_cast<ULONG_PTR>(block_); }
  // One allocation unit of Windows, 64 KiB. The header takes the first 2 KB of it.
  static constexpr size_t kBytes = 65536;

 private:
  void* block_;
};

TEST(IsSupported, HeaderAtAnAddressWithItsLowBitsZero) {
  // Blocks start on 64 KiB boundaries, so the low 16 bits of these addresses
  // are all zero; on x64 the high 32 are not, and at exactly 4 GiB the low
  // 32 bits are zero too: cut to 32 bits that address reads as handle 0.
  struct {
    const char* label;
    // 0 means no wish, leaving the place to the system and the flags.
    ULONG_PTR preferred;
    DWORD extra_flags;
  } const places[] = {
#ifdef _WIN64
      {"at 4 GiB", ULONG_PTR(0x100000000), 0},
      {"at 8 GiB", ULONG_PTR(0x200000000), 0},
      {"near 8 TiB", ULONG_PTR(0x7FF00000000), 0},
      {"at the top of the address space", 0, MEM_TOP_DOWN},
#else
      {"at 64 KiB, the lowest address that is no handle", 0x10000, 0},
      {"at the top of the address space", 0, MEM_TOP_DOWN},
#endif
  };
  // Two cases with opposite answers, so neither a fixed yes nor a fixed no for such addresses can
  // pass.
  const HeaderCase cases[] = {{"a MAKI v1 picture", MakePicture(), -1},
                              {"another version", Bytes{'M', 'A', 'K', 'I', '0', '2'}, 0}};
  for (const auto& place : places) {
    PlacedBlock block(place.preferred, place.extra_flags);
    // Another allocation may already hold the address. The test then stops with the place's name
    // instead of writing through a null pointer.
    ASSERT_NE(block.bytes(), nullptr) << place.label << ": no block there";
    ASSERT_EQ(block.address() & 0xFFFF, 0u);
    // The lowest address the argument can carry as a pointer: 0x10000 is the first value above the
    // handle range, whose last is 0xFFFF.
    ASSERT_GE(block.address(), ULONG_PTR(0x10000));
#ifdef _WIN64
    // MEM_TOP_DOWN does not promise an address above 4 GiB, and below it the cut to 32 bits would
    // lose nothing, so the case would test nothing.
    ASSERT_NE(uint64_t(block.address()) >> 32, 0u) << place.label << ": a block under 4 GiB";
#endif
    for (Form form : kForms) {
      for (const HeaderCase& c : cases) {
        SCOPED_TRACE(std::string(FormName(form)) + ", " + place.label + ", " + c.label);
        // The block is used again for each form and case. Without the clearing, the six bytes of
        // the second case would be followed by what is left of the picture before it. The copy
        // below is not cut to 2 KB, so a case has to fit in kBytes.
        std::memset(block.bytes(), 0, 2048);
        std::copy(c.start.begin(), c.start.end(), block.bytes());
        EXPECT_EQ(IsSupportedIn(form, "picture.mki", block.address()), c.want);
      }
    }
  }
}

struct HandleCase {
  const char* label;
  Bytes content;
  LONG start;      // where the viewer puts the file position
  int want;
  // Where the file position must stand after the call. The entry reads up to 10 bytes from the
  // current position and does not go back: 0 becomes 10, 100 becomes 110, and a 9-byte file stops
  // at 9.
  LONG position_after;
};

TEST(IsSupported, FromAnOpenFileHandle) {
  const Bytes picture = MakePicture();
  // The 100 filler bytes are 0xEE, so a read from position 0 finds no signature. That tells an
  // entry that honours the viewer's position from one that goes back to the start or searches.
  const Bytes embedded = Concat(Bytes(100, 0xEE), picture);
  const char nine[] = "MAKI01A\r\n";
  // The 9-byte row answers 0 although the same first six characters give -1 in a header buffer: a
  // handle has to deliver all 10 bytes. The bounds nine and nine + 9 leave out the literal's
  // closing zero, which would make the file 10 bytes long.
  const HandleCase cases[] = {
      {"a picture, position at its start", picture, 0, -1, 10},
      {"a picture at byte 100, position there", embedded, 100, -1, 110},
      {"a picture at byte 100, position at 0", embedded, 0, 0, 10},
      {"9 bytes that begin MAKI01", Bytes(nine, nine + 9), 0, 0, 9},
      {"an empty file", Bytes(), 0, 0, 0},
  };
  for (const HandleCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempFile file(c.content);
    HANDLE handle = CreateFileA(file.path(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(handle);
    // The entry can only tell a handle from an address by its size. A handle of 65536 or more
    // would be read as a pointer, so the test stops here rather than let that happen.
    ASSERT_LT(value, 65536u) << "the platform's handle does not pass as a file handle";
    for (Form form : kForms) {
      SCOPED_TRACE(FormName(form));
      // Set again for each form, because the call before it left the position after the bytes it
      // read.
      SetFilePointer(handle, c.start, nullptr, FILE_BEGIN);
      EXPECT_EQ(IsSupportedIn(form, file.path(), value), c.want);
      // A move of 0 from the current position changes nothing and returns where the position
      // stands.
      EXPECT_EQ(LONG(SetFilePointer(handle, 0, nullptr, FILE_CURRENT)), c.position_after);
    }
    CloseHandle(handle);
  }
}

TEST(IsSupported, BogusSmallHandleAnswersNo) {
  for (Form form : kForms) {
    // All three lie below 0x10000 and so count as handles, 0xFFFF being the last that does. The
    // read from them must fail and become a no; taken as addresses they would crash the call.
    for (ULONG_PTR bogus : {ULONG_PTR(0x1234), ULONG_PTR(0xFFF0), ULONG_PTR(0xFFFF)}) {
      SCOPED_TRACE(std::string(FormName(form)) + ", handle " + std::to_string(bogus));
      EXPECT_EQ(IsSupportedIn(form, "picture.mki", bogus), 0);
    }
  }
}

// --- GetPictureInfo -------------------------------------------------------

TEST(GetPictureInfo, FillsTheRecordFromEveryInputKind) {
  const Bytes picture = MakePicture();
  ForEachFormAndInput(picture, [&](Form form, const Call& call) {
    GuardedInfo record;
    // The pattern covers the record and the guard behind it, so a field left unset shows as a
    // wrong value and a write past the end as a changed guard byte.
    FillPattern(&record);
    // Inside the lambda a failed ASSERT leaves only this call; the other forms and input kinds
    // still run.
    ASSERT_EQ(GetPictureInfoIn(form, call, &record.info), host::kSuccess);
    const host::PictureInfo& info = record.info;
    EXPECT_EQ(info.left, 0);
    EXPECT_EQ(info.top, 0);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    EXPECT_EQ(info.x_density, 1);
    EXPECT_EQ(info.y_density, 1);
    EXPECT_EQ(info.color_depth, 4);
    EXPECT_TRUE(std::all_of(record.guard, record.guard + sizeof record.guard,
                            [](uint8_t b) { return b == 0xA5; }))
        << "bytes after the " << sizeof(host::PictureInfo) << "-byte record were written";
    ExpectTextBlock(info.info_text, picture);
    ReleaseBlock(info.info_text);
  });
}

TEST(GetPictureInfo, HandleAtItsOffsetAndNothingWrittenPastTheRecord) {
  // The record as raw bytes, apart from the host's declaration of it:
  // 32-bit hosts read hInfo at offset 22 of a 26-byte record, x64 hosts at
  // 24 of a 32-byte record (two padding bytes after colorDepth).
#ifdef _WIN64
  constexpr size_t kHandleOffset = 24;
  // Four LONGs (16) and three WORDs (6) end at 22; padding to 24 aligns the 8-byte handle, which
  // ends at 32.
  constexpr size_t kRecordBytes = 32;
#else
  constexpr size_t kHandleOffset = 22;
  // Packed without padding: 16 + 6 = 22, and the 4-byte handle ends the record at 26.
  constexpr size_t kRecordBytes = 26;
#endif
  const Bytes picture = MakePicture();
  const Input input = {"memory block", host::kFromMemory, picture, 0};
  const Placed placed(input);
  for (Form form : kForms) {
    SCOPED_TRACE(FormName(form));
    // 32 spare bytes follow the record to catch writes past it. The alignment suits the x64
    // record, whose handle is 8 bytes wide.
    alignas(8) uint8_t record[kRecordBytes + 32];
    std::memset(record, 0x7F, sizeof record);
    ASSERT_EQ(GetPictureInfoIn(form, placed.call(), reinterpret_cast<host::PictureInfo*>(record)),
              host::kSuccess);
    LONG longs[4];
    // Copied out instead of read through a cast pointer, which keeps clear of aliasing rules; for
    // the handle below it also matters that offset 22 is not a multiple of 4.
    std::memcpy(longs, record, sizeof longs);
    EXPECT_EQ(longs[0], 0);  // left
    EXPECT_EQ(longs[1], 0);  // top
    EXPECT_EQ(longs[2], kWidth);
    EXPECT_EQ(longs[3], kHeight);
    // Low byte first, as WORDs lie in memory: the bytes 01 00 give 1. The shift binds tighter than
    // the OR, so no brackets are needed.
    EXPECT_EQ(record[16] | record[17] << 8, 1);  // x density
    EXPECT_EQ(record[18] | record[19] << 8, 1);  // y density
    EXPECT_EQ(record[20] | record[21] << 8, 4);  // colour depth
    HLOCAL text_block;
    std::memcpy(&text_block, record + kHandleOffset, sizeof text_block);
    // Must hold before the next two lines use the value: if the module put the handle elsewhere,
    // these bytes are part pattern and no handle at all.
    ASSERT_EQ(GlobalSize(text_block), kInfoTextBytes)
        << "no text block where the host reads hInfo";
    ExpectTextBlock(text_block, picture);
    ReleaseBlock(text_block);
    for (size_t i = kRecordBytes; i < sizeof record; ++i) {
      EXPECT_EQ(record[i], 0x7F) << "byte " << i << " past the record written";
    }
  }
}

// Only the lowest bit of the byte counts: 0 and 2 leave 400 lines and x density 1, while 1 and
// 0xFF give 200 lines and x density 2. The width stays as it is, so the density makes up for the
// lines that are left out.
TEST(GetPictureInfo, DensityBitHalvesTheHeight) {
  struct {
    uint8_t density_byte;
    WORD x_density;
    LONG height;
  } const cases[] = {{0, 1, 400}, {1, 2, 200}, {0xFF, 2, 200}, {2, 1, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE("byte 39 = " + std::to_string(c.density_byte));
    PictureOptions options;
    options.density_byte = c.density_byte;
    const Bytes picture = MakePicture(options);
    host::PictureInfo info = {};
    ASSERT_EQ(g_plugin.GetPictureInfo(reinterpret_cast<const char*>(picture.data()),
                                      LONG_PTR(picture.size()), host::kFromMemory, &info),
              host::kSuccess);
    EXPECT_EQ(info.x_density, c.x_density);
    EXPECT_EQ(info.y_density, 1);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, c.height);
    ReleaseBlock(info.info_text);
  }
}

// Files the picture entries must refuse, and with what.
struct RefusedFile {
  const char* label;
  Bytes content;
  LONG_PTR offset;
  // The result code the entry must return; the tests also derive from it what must have happened
  // to the output.
  int want;
};

// Two kinds of refusal. Where the file has no byte at the offset (empty file, -1, at or past the
// end) the answer is kFileError; where there are bytes but no whole valid header it is
// kBrokenData. The tests add their own rows to this list, so each row has to hold for both
// GetPictureInfo and GetPicture.
std::vector<RefusedFile> RefusedFiles() {
  const Bytes picture = MakePicture();
  const Bytes not_maki(2048, 0);
  // Signed, so the offsets at and past the end have the same type as the row with -1.
  const LONG_PTR size = LONG_PTR(picture.size());
  return {
      {"an empty file", Bytes(), 0, host::kFileError},
      {"offset -1", picture, -1, host::kFileError},
      {"offset at the end of the file", picture, size, host::kFileError},
      {"offset after the end of the file", picture, size + 500, host::kFileError},
      {"2 KB of zeros", not_maki, 0, host::kBrokenData},
      {"20 bytes that begin MAKI01", Bytes(picture.begin(), picture.begin() + 20), 0,
       host::kBrokenData},
  };
}

TEST(GetPictureInfo, RefusesWhatIsNoWholeHeader) {
  for (Form form : kForms) {
    for (const RefusedFile& c : RefusedFiles()) {
      SCOPED_TRACE(std::string(FormName(form)) + ", " + c.label);
      TempFile file(c.content);
      GuardedInfo record;
      // Needed for both branches below: an intact pattern proves that nothing was written, and a
      // null info_text proves that the entry did write it.
      FillPattern(&record);
      EXPECT_EQ(GetPictureInfoIn(form, Call{file.path(), c.offset, host::kFromFile}, &record.info),
                c.want);
      // A file error leaves the host's record alone, while broken data clears the text handle, so
      // a host that frees whatever it finds there has nothing to free.
      if (c.want == host::kFileError) {
        EXPECT_TRUE(IsPattern(record)) << "the record was written";
      } else {
        EXPECT_EQ(record.info.info_text, nullptr);
      }
    }
  }
}

TEST(GetPictureInfo, MissingFileAndBadInputKinds) {
  const Bytes picture = MakePicture();
  const std::string missing = MissingFileName();
  // Matched with wants by index, so a row added here needs one there. The memory rows describe a
  // valid picture, which leaves the flags value, 2 to 7, as the only reason to refuse. The name is
  // kept in a variable because its c_str() must last through the loop.
  const Call calls[] = {
      {missing.c_str(), 0, host::kFromFile},
      {reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 2},
      {reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 3},
      {reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 4},
      {reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 5},
      {reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 6},
      {reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 7},
  };
  const int wants[] = {host::kFileError,     host::kInternalError, host::kInternalError,
                       host::kInternalError, host::kInternalError, host::kInternalError,
                       host::kInternalError};
  for (Form form : kForms) {
    for (size_t i = 0; i < std::size(calls); ++i) {
      SCOPED_TRACE(std::string(FormName(form)) + ", flags " + std::to_string(calls[i].flags));
      GuardedInfo record;
      FillPattern(&record);
      EXPECT_EQ(GetPictureInfoIn(form, calls[i], &record.info), wants[i]);
      // Holds for the bad flags too: the input kind has to be judged before anything is written to
      // the record.
      EXPECT_TRUE(IsPattern(record)) << "the record was written";
    }
  }
}

// --- GetPicture -----------------------------------------------------------

TEST(GetPicture, DecodesFromEveryInputKind) {
  const Bytes picture = MakePicture();
  ForEachFormAndInput(picture, [&](Form form, const Call& call) {
    Dib dib;
    ProgressLog log;
    // The log's address travels as the user data, which is how RecordProgress finds it; the log
    // has to live until the call returns.
    EXPECT_EQ(DecodeIn(form, Entry::kPicture, call, &dib, RecordProgress,
                       reinterpret_cast<LONG_PTR>(&log)),
              host::kSuccess);
    ExpectPictureDib(dib, picture, kHeight);
    // The count is the same for each form and input kind, so progress follows the decoding and not
    // the way the bytes come in.
    EXPECT_EQ(log.calls.size(), size_t(kProgressCalls));
  });
}

// A host may pass no progress function; decoding must then run to its end without calling through
// the null pointer.
TEST(GetPicture, NullProgressFunction) {
  const Bytes picture = MakePicture();
  TempFile file(picture);
  Dib dib;
  EXPECT_EQ(g_plugin.GetPicture(file.path(), 0, host::kFromFile, &dib.info, &dib.pixels,
                                nullptr, 0),
            host::kSuccess);
  ExpectPictureDib(dib, picture, kHeight);
}

TEST(GetPicture, RefusesWhatIsNoWholePicture) {
  const Bytes picture = MakePicture();
  std::vector<RefusedFile> cases = RefusedFiles();
  // The header is whole here and only the data falls short, which GetPictureInfo alone would not
  // show.
  cases.push_back({"the picture less its last byte",
                   Bytes(picture.begin(), picture.end() - 1), 0, host::kBrokenData});
  // Catches a length check that forgets the offset. For a picture of N bytes this file has 100 + N
  // - 1 = N + 99, more than N in all, yet only N - 1 from the offset on.
  cases.push_back({"the picture at offset 100 less its last byte",
                   Concat(Bytes(100, 0), Bytes(picture.begin(), picture.end() - 1)), 100,
                   host::kBrokenData});
  for (Form form : kForms) {
    for (const RefusedFile& c : cases) {
      SCOPED_TRACE(std::string(FormName(form)) + ", " + c.label);
      TempFile file(c.content);
      Dib dib;
      EXPECT_EQ(DecodeIn(form, Entry::kPicture, Call{file.path(), c.offset, host::kFromFile},
                         &dib),
                c.want);
      // The Dib starts out as kUntouched, which is neither null nor a real handle, so the two
      // outcomes can be told apart: a file error writes nothing, broken data sets both handles to
      // null.
      if (c.want == host::kFileError) {
        EXPECT_EQ(dib.info, kUntouched);
        EXPECT_EQ(dib.pixels, kUntouched);
      } else {
        EXPECT_EQ(dib.info, nullptr);
        EXPECT_EQ(dib.pixels, nullptr);
      }
    }
  }
}

TEST(GetPicture, MemorySizeShorterThanThePicture) {
  const Bytes picture = MakePicture();
  // The whole picture lies in memory; only the size says where it ends.
  for (size_t size : {size_t(0), size_t(6), size_t(40), size_t(1096), picture.size() - 1}) {
    SCOPED_TRACE("size " + std::to_string(size));
    Dib dib;
    EXPECT_EQ(g_plugin.GetPicture(reinterpret_cast<const char*>(picture.data()), LONG_PTR(size),
                                  host::kFromMemory, &dib.info, &dib.pixels, nullptr, 0),
              host::kBrokenData);
    EXPECT_EQ(dib.info, nullptr);
    EXPECT_EQ(dib.pixels, nullptr);
  }
}

TEST(GetPicture, MissingFileAndBadInputKinds) {
  const Bytes picture = MakePicture();
  const std::string missing = MissingFileName();
  struct {
    Call call;
    int want;
  } const cases[] = {
      {{missing.c_str(), 0, host::kFromFile}, host::kFileError},
      {{reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 2},
       host::kInternalError},
      {{reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 3},
       host::kInternalError},
      {{reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 4},
       host::kInternalError},
      {{reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 5},
       host::kInternalError},
      {{reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 6},
       host::kInternalError},
      {{reinterpret_cast<const char*>(picture.data()), LONG_PTR(picture.size()), 7},
       host::kInternalError},
  };
  for (const auto& c : cases) {
    for (Form form : kForms) {
      // GetPreview decodes nothing, but it too must refuse bad input first: it returns the input's
      // error and leaves the handles untouched, not kNotImplemented with nulls as for a good
      // picture.
      for (Entry entry : {Entry::kPicture, Entry::kPreview}) {
        SCOPED_TRACE(std::string(FormName(form)) +
                     (entry == Entry::kPicture ? " GetPicture" : " GetPreview") + ", flags " +
                     std::to_string(c.call.flags));
        Dib dib;
        ProgressLog log;
        EXPECT_EQ(DecodeIn(form, entry, c.call, &dib, RecordProgress,
                           reinterpret_cast<LONG_PTR>(&log)),
                  c.want);
        EXPECT_EQ(dib.info, kUntouched);
        EXPECT_EQ(dib.pixels, kUntouched);
        EXPECT_TRUE(log.calls.empty());
      }
    }
  }
}

// --- Progress -------------------------------------------------------------

TEST(Progress, ReportsSixtyFourStepsOfSixtyTwo) {
  const Bytes picture = MakePicture();
  TempFile file(picture);
  Dib dib;
  ProgressLog log;
  const LONG_PTR data = reinterpret_cast<LONG_PTR>(&log);
  ASSERT_EQ(g_plugin.GetPicture(file.path(), 0, host::kFromFile, &dib.info, &dib.pixels,
                                RecordProgress, data),
            host::kSuccess);
  const std::vector<int> want = FullProgressNumerators();
  // ASSERT, because the loop below indexes log.calls up to want.size().
  ASSERT_EQ(log.calls.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(log.calls[i].numerator, want[i]);
    EXPECT_EQ(log.calls[i].denominator, kProgressDenominator);
    EXPECT_EQ(log.calls[i].data, data);
  }
}

// User data with its high bit set, all of a LONG_PTR wide, which a host may
// pass instead of a pointer; it must reach the function as it is.
#ifdef _WIN64
const LONG_PTR kWideProgressData = LONG_PTR(0x123456789ABCDEF0);
#else
// As a signed 32-bit number this is negative, so a change of sign or width on the way to the
// function would show.
const LONG_PTR kWideProgressData = LONG_PTR(0x9ABCDEF0);
#endif
// Global because the function gets nothing but the user data, which in this test is a bare number
// and cannot lead to a log. It has to be cleared before each decode.
std::vector<LONG_PTR> g_progress_data_seen;

// Returning 0 lets the decode go on, so every call of a full run is recorded.
int WINAPI RecordProgressData(int, int, LONG_PTR data) {
  g_progress_data_seen.push_back(data);
  return 0;
}

TEST(Progress, UserDataReachesTheFunctionWhole) {
  const Bytes picture = MakePicture();
  TempFile file(picture);
  for (Form form : kForms) {
    SCOPED_TRACE(FormName(form));
    g_progress_data_seen.clear();
    Dib dib;
    ASSERT_EQ(DecodeIn(form, Entry::kPicture, Call{file.path(), 0, host::kFromFile}, &dib,
                       RecordProgressData, kWideProgressData),
              host::kSuccess);
    ASSERT_EQ(g_progress_data_seen.size(), size_t(kProgressCalls));
    for (size_t i = 0; i < g_progress_data_seen.size(); ++i) {
      // On x64 a value squeezed through 32 signed bits would arrive as 0xFFFFFFFF9ABCDEF0 instead
      // of 0x123456789ABCDEF0. ASSERT ends the loop at the first wrong call, as the others would
      // only repeat it.
      ASSERT_EQ(uint64_t(g_progress_data_seen[i]), uint64_t(kWideProgressData))
          << std::hex << "call " << i << " got 0x" << uint64_t(g_progress_data_seen[i]);
    }
  }
}

TEST(Progress, StopsWhenAsked) {
  // Call k of the 64: 0..12 come while flags expand (no row written yet),
  // 13.. before each eighth row (8 × (k - 13) rows done), 63 is the last.
  struct {
    int stop_at;
    int want;
    // How many rows must be finished when the decode returns. Stopping at 14 gives 8 × (14 - 13) =
    // 8, at 62 gives 8 × 49 = 392. Call 63 comes when all 400 are done, so there is nothing left
    // to stop and the result is a success.
    int rows_final;
  } const cases[] = {
      {0, host::kStopped, 0},     {12, host::kStopped, 0},
      {13, host::kStopped, 0},    {14, host::kStopped, 8},
      {62, host::kStopped, 392},  {63, host::kSuccess, kHeight},
  };
  const Bytes picture = MakePicture();
  for (const auto& c : cases) {
    SCOPED_TRACE("stop at call " + std::to_string(c.stop_at));
    Dib dib;
    ProgressLog log;
    log.stop_at = c.stop_at;
    EXPECT_EQ(g_plugin.GetPicture(reinterpret_cast<const char*>(picture.data()),
                                  LONG_PTR(picture.size()), host::kFromMemory, &dib.info,
                                  &dib.pixels, RecordProgress, reinterpret_cast<LONG_PTR>(&log)),
              c.want);
    // Calls count from 0, so a stop at call k means k + 1 were made; one more would mean the
    // decoder went on after the request.
    EXPECT_EQ(log.calls.size(), size_t(c.stop_at + 1)) << "calls after the stop";
    ExpectPictureDib(dib, picture, c.rows_final);  // two live handles, partly filled
  }
}

// --- GetPreview and ConfigurationDlg ---------------------------------------

TEST(GetPreview, NotImplementedWithNullHandles) {
  const Bytes picture = MakePicture();
  ForEachFormAndInput(picture, [&](Form form, const Call& call) {
    Dib dib;
    EXPECT_EQ(DecodeIn(form, Entry::kPreview, call, &dib), host::kNotImplemented);
    EXPECT_EQ(dib.info, nullptr);
    EXPECT_EQ(dib.pixels, nullptr);
  });
}

TEST(ConfigurationDlg, NotImplementedForEveryCode) {
  // No code is special, neither the small ones a host may send nor a negative one; the null window
  // must do no harm either.
  for (int code : {0, 1, 2, -1}) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(g_plugin.ConfigurationDlg(nullptr, code), host::kNotImplemented);
  }
}

// --- Files on the real platform -------------------------------------------

// Whether the file can be opened for writing and cut to nothing: refused
// while anyone holds it open without sharing, and while a mapping or a view
// of it is alive (ERROR_USER_MAPPED_FILE), even after its handle is closed.
bool CanRewrite(const char* path, DWORD* error) {
  // Share mode 0 asks for the file alone, so the open fails while any other handle to it exists.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  // A newly opened file stands at position 0, so the end is set there. This is the step a living
  // mapping or view refuses, after the open itself has succeeded.
  const BOOL cut = SetEndOfFile(file);
  *error = GetLastError();
  // Comes after GetLastError, because closing the handle may change the error value.
  CloseHandle(file);
  return cut != FALSE;
}

TEST(SharedFile, FreeToRewriteAndDeleteAfterEveryCall) {
  // Whatever a call answers, it has let go of the file, its mapping and its
  // view when it returns.
  const Bytes picture = MakePicture();
  // Refused, decoded and stopped calls each leave the module by another path, and each path has to
  // let go of the file. The results themselves are not checked here; want only chooses where to
  // stop.
  std::vector<RefusedFile> files = RefusedFiles();
  files.push_back({"a picture", picture, 0, host::kSuccess});
  files.push_back({"a picture stopped by the progress function", picture, 0, host::kStopped});
  files.push_back({"the picture less its last byte", Bytes(picture.begin(), picture.end() - 1),
                   0, host::kBrokenData});
  for (Form form : kForms) {
    for (const RefusedFile& c : files) {
      for (const char* entry : {"GetPictureInfo", "GetPicture", "GetPreview"}) {
        SCOPED_TRACE(std::string(FormName(form)) + " " + entry + " on " + c.label);
        TempFile file(c.content);
        const Call call = {file.path(), c.offset, host::kFromFile};
        if (std::strcmp(entry, "GetPictureInfo") == 0) {
          host::PictureInfo info = {};
          GetPictureInfoIn(form, call, &info);
          // The record was zeroed, so a call that wrote nothing leaves null here and there is no
          // block to free.
          if (info.info_text != nullptr) ReleaseBlock(info.info_text);
        } else {
          Dib dib;
          ProgressLog log;
          // Call 20 falls amid the rows, with 8 × (20 - 13) = 56 of them done, so the stop comes
          // while the file's bytes are in use.
          log.stop_at = c.want == host::kStopped ? 20 : -1;
          DecodeIn(form, std::strcmp(entry, "GetPicture") == 0 ? Entry::kPicture
                                                                : Entry::kPreview,
                   call, &dib, RecordProgress, reinterpret_cast<LONG_PTR>(&log));
        }
        DWORD error = 0;
        // Rewriting has to come before deleting, since it needs the file to exist. Each round
        // makes a new file, so emptying this one spoils nothing.
        EXPECT_TRUE(CanRewrite(file.path(), &error)) << "error " << error;
        EXPECT_TRUE(DeleteFileA(file.path())) << "error " << GetLastError();
      }
    }
  }
}

// --- File names beyond the ANSI code page ----------------------------------

TEST(UnicodeNames, PictureOpensUnderAJapaneseName) {
  const Bytes picture = MakePicture();
  const Bytes embedded = Concat(Bytes(100, 0xEE), picture);
  // The same picture under a plain name through the ANSI entries: the
  // Unicode entries must hand over the same blocks.
  TempFile plain(picture);
  // Lives outside the loops, since its blocks are the reference for every name and offset.
  Dib ansi;
  ASSERT_EQ(DecodeIn(Form::kAnsi, Entry::kPicture, Call{plain.path(), 0, host::kFromFile},
                     &ansi),
            host::kSuccess);
  ExpectPictureDib(ansi, picture, kHeight);
  for (const WideName& name : kJapaneseNames) {
    for (LONG_PTR offset : {LONG_PTR(0), LONG_PTR(100)}) {
      SCOPED_TRACE(std::string(name.label) + ", picture at offset " + std::to_string(offset));
      WideTempFile file(name.folder, name.name, offset == 0 ? picture : embedded);

      HANDLE handle = CreateFileW(file.path(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(handle, INVALID_HANDLE_VALUE);
      // IsSupportedW reads from the current position, so the handle has to stand at the picture;
      // at offset 100 a read from 0 would see only the 0xEE filler.
      SetFilePointer(handle, LONG(offset), nullptr, FILE_BEGIN);
      EXPECT_EQ(g_plugin.IsSupportedW(file.path(), reinterpret_cast<ULONG_PTR>(handle)), -1);
      // Closed before the entries open the file by name, so they work without help or hindrance
      // from the test's own handle.
      CloseHandle(handle);

      host::PictureInfo info = {};
      ASSERT_EQ(g_plugin.GetPictureInfoW(file.path(), offset, host::kFromFile, &info),
                host::kSuccess);
      EXPECT_EQ(info.width, kWidth);
      EXPECT_EQ(info.height, kHeight);
      EXPECT_EQ(info.color_depth, 4);
      ExpectTextBlock(info.info_text, picture);
      ReleaseBlock(info.info_text);

      Dib dib;
      ProgressLog log;
      ASSERT_EQ(g_plugin.GetPictureW(file.path(), offset, host::kFromFile, &dib.info,
                                     &dib.pixels, RecordProgress,
                                     reinterpret_cast<LONG_PTR>(&log)),
                host::kSuccess);
      ExpectPictureDib(dib, picture, kHeight);
      EXPECT_EQ(log.calls.size(), size_t(kProgressCalls));
      // Compares the whole blocks byte for byte, and for the copy at offset 100 too: neither the
      // name nor the offset may leave a trace in the result.
      EXPECT_EQ(BlockBytes(dib.info), BlockBytes(ansi.info)) << "header block";
      EXPECT_EQ(BlockBytes(dib.pixels), BlockBytes(ansi.pixels)) << "pixel block";

      // A Dib of its own, because GetPreviewW sets both handles to null and would overwrite the
      // ones the decoded picture still holds.
      Dib preview;
      EXPECT_EQ(g_plugin.GetPreviewW(file.path(), offset, host::kFromFile, &preview.info,
                                     &preview.pixels, nullptr, 0),
                host::kNotImplemented);
      EXPECT_EQ(preview.info, nullptr);
      EXPECT_EQ(preview.pixels, nullptr);
    }
  }
}

TEST(UnicodeNames, MissingFileGivesFileError) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // GetTempPathW's result ends in a backslash, so the name can follow directly. The escapes keep
  // the source free of any dependence on the compiler's code page.
  const std::wstring missing = std::wstring(temp) + L"\u5b58\u5728\u3057\u306a\u3044.mki";
  GuardedInfo record;
  FillPattern(&record);
  EXPECT_EQ(g_plugin.GetPictureInfoW(missing.c_str(), 0, host::kFromFile, &record.info),
            host::kFileError);
  EXPECT_TRUE(IsPattern(record)) << "the record was written";
  Dib dib;
  EXPECT_EQ(g_plugin.GetPictureW(missing.c_str(), 0, host::kFromFile, &dib.info, &dib.pixels,
                                 nullptr, 0),
            host::kFileError);
  EXPECT_EQ(dib.info, kUntouched);
  EXPECT_EQ(dib.pixels, kUntouched);
}

// --- Byte-identity with the native build -----------------------------------

// The checksums of a decode's two blocks.
void SumDib(const Dib& dib, dib_checksum::GoldenDib* sums) {
  // With a block missing the sums stay as the caller had them; there is nothing to add up.
  if (dib.info == nullptr || dib.pixels == nullptr) return;
  const Bytes info = BlockBytes(dib.info);
  const Bytes pixels = BlockBytes(dib.pixels);
  sums->header = dib_checksum::SumBlock(info.data(), info.size());
  sums->pixels = dib_checksum::SumBlock(pixels.data(), pixels.size());
}

// Decodes a fixture as a viewer does and sums the two blocks.
int DecodeAndSum(const Call& call, dib_checksum::GoldenDib* sums) {
  Dib dib;
  const int result = DecodeIn(Form::kAnsi, Entry::kPicture, call, &dib);
  if (result == host::kSuccess) SumDib(dib, sums);
  return result;
}

void ExpectGolden(const dib_checksum::GoldenDib& have, const dib_checksum::GoldenDib& want) {
  // Compared as text so that a failure prints readable values. Both checks are EXPECTs, so a wrong
  // header does not hide whether the pixels differ as well.
  EXPECT_EQ(dib_checksum::Describe(have.header), dib_checksum::Describe(want.header))
      << "header block";
  EXPECT_EQ(dib_checksum::Describe(have.pixels), dib_checksum::Describe(want.pixels))
      << "pixel block";
}

TEST(GoldenDibs, FixturesDecodeToTheNativeBytes) {
  std::vector<dib_checksum::GoldenDib> golden;
  std::string error;
  ASSERT_TRUE(dib_checksum::ReadGoldenFile(GoldenPath(), &golden, &error)) << error;
  // An empty list would let the loop below run no rounds and the test pass without a single
  // picture checked.
  ASSERT_FALSE(golden.empty()) << GoldenPath() << " lists no picture";
  for (const dib_checksum::GoldenDib& want : golden) {
    const std::string path = g_fixtures_dir + "/" + want.file_name;
    const Bytes bytes = ReadFileBytes(path);
    ASSERT_FALSE(bytes.empty()) << "cannot read " << path;
    const size_t offset = dib_checksum::PictureOffset(want.file_name);
    // Keeps the remaining length positive: bytes.size() - offset is unsigned and would wrap round
    // to a huge number if the offset lay past the end.
    ASSERT_LT(offset, bytes.size());
    // The second field means different things: the picture's offset for a file, the byte count for
    // memory. With 1000 bytes and the picture at 100, the first call passes 100, the second a
    // pointer moved on by 100 and the length 900.
    const Call calls[] = {
        {path.c_str(), LONG_PTR(offset), host::kFromFile},
        {reinterpret_cast<const char*>(bytes.data() + offset), LONG_PTR(bytes.size() - offset),
         host::kFromMemory},
    };
    for (const Call& call : calls) {
      SCOPED_TRACE(want.file_name + (call.flags == host::kFromFile ? " from the file"
                                                                     : " from memory"));
      dib_checksum::GoldenDib have;
      ASSERT_EQ(DecodeAndSum(call, &have), host::kSuccess);
      ExpectGolden(have, want);
    }
    // And through GetPictureW from a copy under a Japanese name.
    SCOPED_TRACE(want.file_name + " under a Japanese name");
    const WideName& name = kJapaneseNames[0];
    // The whole file is copied, with whatever lies before the picture, so the same offset holds
    // for the copy.
    WideTempFile copy(name.folder, name.name, bytes);
    Dib dib;
    ASSERT_EQ(g_plugin.GetPictureW(copy.path(), LONG_PTR(offset), host::kFromFile, &dib.info,
                                   &dib.pixels, nullptr, 0),
              host::kSuccess);
    dib_checksum::GoldenDib have;
    SumDib(dib, &have);
    ExpectGolden(have, want);
  }
}

// Prints a golden file for every fixture picture that decodes.
int PrintGolden() {
  std::vector<std::string> names;
  for (const char* pattern : {"/*.mki", "/embedded*.bin"}) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((g_fixtures_dir + pattern).c_str(), &found);
    // A pattern without a match is no error: the other one may still find fixtures, and there is
    // no search handle to close.
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      // cFileName holds the bare name without its folder, which is the form the golden file needs,
      // as its reader puts g_fixtures_dir in front.
      names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // The order of a directory search depends on the file system; sorting makes the output the same
  // on each machine, so two golden files can be compared line by line.
  std::sort(names.begin(), names.end());
  std::printf("# The fixtures' decoded DIB blocks, which the native and the Wine suites\n"
              "# both check: NAME HEADER_BYTES HEADER_FNV1A64 PIXEL_BYTES PIXEL_FNV1A64\n"
              "# (tests/common/dib_checksum.h). Printed by plugin_host_test --print-golden.\n");
  for (const std::string& name : names) {
    const std::string path = g_fixtures_dir + "/" + name;
    dib_checksum::GoldenDib sums;
    sums.file_name = name;
    const LONG_PTR offset = LONG_PTR(dib_checksum::PictureOffset(name));
    const int result = DecodeAndSum(Call{path.c_str(), offset, host::kFromFile}, &sums);
    if (result == host::kSuccess) {
      std::printf("%s\n", dib_checksum::FormatLine(sums).c_str());
    } else {
      // Goes to stderr so that stdout, sent to a file, holds nothing but golden lines. A refused
      // fixture does not change the exit code, as some fixtures may be there to be refused.
      std::fprintf(stderr, "%s: GetPicture %d, not listed\n", name.c_str(), result);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to run before the loop below: it takes GoogleTest's own flags out of argv, and any left in
  // would be counted as positional arguments.
  testing::InitGoogleTest(&argc, argv);
  bool print_golden = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--print-golden") == 0) {
      print_golden = true;
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 2) {
    std::printf("usage: plugin_host_test [--print-golden] FIXTURES_DIR PLUGIN\n");
    return 2;
  }
  // Both paths must be set before any test runs: the golden test builds its file names from the
  // first, and BlocksOutliveTheModule copies the file named by the second.
  g_fixtures_dir = positional[0];
  g_plugin_path = positional[1];
  std::string error;
  if (!g_plugin.Load(g_plugin_path.c_str(), true, &error)) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  std::printf("exercised: Susie module %s\n", g_plugin_path.c_str());
  // Kept in a variable so that the module is unloaded after the last use of its entries and before
  // main() returns. The exit codes stay apart: 2 for wrong arguments, 1 for a module that does not
  // load or a failed test.
  const int status = print_golden ? PrintGolden() : RUN_ALL_TESTS();
  g_plugin.Unload();
  return status;
}
