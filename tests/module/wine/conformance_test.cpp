// What a strict plug-in tester checks, on the real loader: buffers written
// no further than their length and ended with a zero, inputs left as they
// were, records written whole, blocks that agree with their headers, empty
// sources refused, and files that others hold open. Each runs in both forms
// of the entries, ANSI and Unicode.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/module/wine/host_test_support.h"
#include "tests/module/spihost/host_interface.h"

namespace {

using namespace host_test;

// --- GetPluginInfo -----------------------------------------------------------

const char* const kInfoTexts[] = {"00IN", "mki 1.0: MAKI v1 import filter", "*.MKI",
                                  "MAKI(4bit)"};

// One index at one buffer length: what lands in the buffer and the result.
// Texts that do not fit are cut to leave room for their zero, except index
// 0, which hosts compare as four characters and may give exactly four.
template <typename Char>
void ExpectInfoAtLength(int (WINAPI* entry)(int, Char*, int), int index, int length) {
  const std::string text = kInfoTexts[index];
  const int size = int(text.size());
  int want_chars = std::max(0, std::min(size, length));
  bool want_zero = length > size;
  if (index != 0 && length > 0 && length <= size) {
    want_chars = length - 1;
    want_zero = true;
  }
  constexpr int kGuard = 64;
  Char fill;
  std::memset(&fill, 0xA5, sizeof fill);
  std::vector<Char> buffer(size_t(std::max(length, 0) + kGuard), fill);
  const int result = entry(index, buffer.data(), length);
  EXPECT_EQ(result, want_chars);
  for (int i = 0; i < want_chars; ++i) {
    ASSERT_EQ(buffer[size_t(i)], Char(text[size_t(i)])) << "character " << i;
  }
  const int written = want_chars + (want_zero ? 1 : 0);
  if (want_zero) {
    EXPECT_EQ(buffer[size_t(want_chars)], Char(0)) << "no terminating zero";
  }
  ASSERT_LE(written, std::max(length, 0));
  for (size_t i = size_t(written); i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], fill) << "character " << i << " written, " << length << " given";
  }
}

template <typename Char>
void ExpectPluginInfoConforms(int (WINAPI* entry)(int, Char*, int)) {
  for (int index = 0; index < 4; ++index) {
    const int exact = int(std::strlen(kInfoTexts[index]));
    for (int length : {0, 1, 4, exact, exact + 1, 255, -1}) {
      SCOPED_TRACE("index " + std::to_string(index) + ", buffer length " +
                   std::to_string(length));
      ExpectInfoAtLength(entry, index, length);
    }
  }
  for (int index : {4, 5, 100, -1, -2147483647 - 1}) {
    SCOPED_TRACE("index " + std::to_string(index));
    Char fill;
    std::memset(&fill, 0xA5, sizeof fill);
    std::vector<Char> buffer(64, fill);
    EXPECT_EQ(entry(index, buffer.data(), int(buffer.size())), 0);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), fill), long(buffer.size()))
        << "an index with no text wrote to the buffer";
  }
}

TEST(Conformance, GetPluginInfoEndsEveryTextInsideTheBuffer) {
  ExpectPluginInfoConforms(g_plugin.GetPluginInfo);
}

TEST(Conformance, GetPluginInfoWEndsEveryTextInsideTheBuffer) {
  ExpectPluginInfoConforms(g_plugin.GetPluginInfoW);
}

// --- IsSupported -------------------------------------------------------------

TEST(Conformance, IsSupportedLeavesNameAndHeaderAsTheyWere) {
  const Bytes picture = MakePicture();
  TempFile file(picture);
  const std::string missing = MissingFileName();
  Bytes maki_header(2048, 0), other_header(2048, 0x4D);
  std::copy(picture.begin(), picture.end(), maki_header.begin());
  struct {
    const char* label;
    const char* name;  // null: no name at all
    const Bytes* header;  // null: a bogus small handle instead
    ULONG_PTR handle;
    int want;
  } const cases[] = {
      {"no name, a bogus handle", nullptr, nullptr, 0x1234, 0},
      {"an empty name, a bogus handle", "", nullptr, 0xFFF0, 0},
      {"a missing file, a bogus handle", missing.c_str(), nullptr, 0xFFFF, 0},
      {"the picture's name, a bogus handle", file.path(), nullptr, 0x0004, 0},
      {"no name, a picture's header", nullptr, &maki_header, 0, -1},
      {"a missing file, a picture's header", missing.c_str(), &maki_header, 0, -1},
      {"the picture's name, other bytes", file.path(), &other_header, 0, 0},
  };
  for (Form form : kForms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(FormName(form)) + ", " + c.label);
      std::string name = c.name != nullptr ? c.name : "";
      std::wstring wide = Wide(name.c_str());
      const std::string name_before = name;
      const std::wstring wide_before = wide;
      Bytes header = c.header != nullptr ? *c.header : Bytes();
      const ULONG_PTR argument =
          c.header != nullptr ? reinterpret_cast<ULONG_PTR>(header.data()) : c.handle;
      const int result =
          form == Form::kAnsi
              ? g_plugin.IsSupported(c.name != nullptr ? name.c_str() : nullptr, argument)
              : g_plugin.IsSupportedW(c.name != nullptr ? wide.c_str() : nullptr, argument);
      EXPECT_EQ(result, c.want);
      EXPECT_EQ(name, name_before) << "the name was written";
      EXPECT_TRUE(wide == wide_before) << "the name was written";
      if (c.header != nullptr) {
        EXPECT_EQ(header, *c.header) << "the header was written";
      }
    }
  }
}

// --- Picture entries ---------------------------------------------------------

enum class Op { kInfo, kPicture, kPreview };
const Op kOps[] = {Op::kInfo, Op::kPicture, Op::kPreview};

const char* OpName(Op op) {
  return op == Op::kInfo ? "GetPictureInfo" : op == Op::kPicture ? "GetPicture" : "GetPreview";
}

// What one call handed over, checked by the caller.
struct Outcome {
  int result = -99;
  GuardedInfo record;
  Dib dib;
};

// Runs `op` on `call`; the record starts as the pattern `fill`.
void RunOp(Op op, Form form, const Call& call, uint8_t fill, Outcome* out,
           host::ProgressFn progress = nullptr, LONG_PTR data = 0) {
  std::memset(&out->record, fill, sizeof out->record);
  if (op == Op::kInfo) {
    out->result = GetPictureInfoIn(form, call, &out->record.info);
  } else {
    out->result = DecodeIn(form, op == Op::kPicture ? Entry::kPicture : Entry::kPreview, call,
                           &out->dib, progress, data);
  }
}

TEST(Conformance, MissingFileFailsWithAFileError) {
  const std::string missing = MissingFileName();
  for (Form form : kForms) {
    for (Op op : kOps) {
      SCOPED_TRACE(std::string(FormName(form)) + " " + OpName(op));
      Outcome out;
      RunOp(op, form, Call{missing.c_str(), 0, host::kFromFile}, 0xA5, &out);
      EXPECT_EQ(out.result, host::kFileError);
      EXPECT_TRUE(IsPattern(out.record)) << "the record was written";
      EXPECT_EQ(out.dib.info, kUntouched);
      EXPECT_EQ(out.dib.pixels, kUntouched);
    }
  }
}

// The memory the host passes, the picture and 256 guard bytes after it, is
// the same after every call; so is what it passes for input kind 1 beyond
// the size it gives.
TEST(Conformance, MemorySourceAndItsGuardBytesStayUnchanged) {
  const Bytes picture = MakePicture();
  Bytes guard(256);
  for (size_t i = 0; i < guard.size(); ++i) guard[i] = uint8_t(0x5C ^ i);
  const struct {
    const char* label;
    size_t given;  // the size the host passes
  } cases[] = {{"its own size", picture.size()},
               {"a size that leaves its last byte out", picture.size() - 1},
               {"a size that takes the guard in", picture.size() + guard.size()}};
  for (Form form : kForms) {
    for (Op op : kOps) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FormName(form)) + " " + OpName(op) + ", " + c.label);
        const Bytes before = Concat(picture, guard);
        Bytes source = before;
        Outcome out;
        RunOp(op, form,
              Call{reinterpret_cast<const char*>(source.data()), LONG_PTR(c.given),
                   host::kFromMemory},
              0xA5, &out);
        EXPECT_NE(out.result, -99);
        EXPECT_EQ(source, before) << "the host's memory was written";
        if (op == Op::kInfo && out.result == host::kSuccess) {
          ReleaseBlock(out.record.info.info_text);
        }
      }
    }
  }
}

// The record is written whole: every byte of it comes out the same whether
// it started as one pattern or another (the x64 padding bytes aside), and
// nothing after it is written.
TEST(Conformance, EveryRecordFieldIsWrittenAndTheTextEndsInsideItsBlock) {
  const Bytes picture = MakePicture();
  const Input inputs[] = {{"a file", host::kFromFile, picture, 0},
                          {"memory", host::kFromMemory, picture, 0}};
  for (Form form : kForms) {
    for (const Input& input : inputs) {
      SCOPED_TRACE(std::string(FormName(form)) + ", " + input.label);
      Placed placed(input);
      Outcome first, second;
      RunOp(Op::kInfo, form, placed.call(), 0xA5, &first);
      RunOp(Op::kInfo, form, placed.call(), 0x5A, &second);
      ASSERT_EQ(first.result, host::kSuccess);
      ASSERT_EQ(second.result, host::kSuccess);
      host::PictureInfo a = first.record.info, b = second.record.info;
      EXPECT_NE(a.info_text, nullptr);
      EXPECT_NE(b.info_text, nullptr);
      EXPECT_EQ(a.left, b.left);
      EXPECT_EQ(a.top, b.top);
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.height, b.height);
      EXPECT_EQ(a.x_density, b.x_density);
      EXPECT_EQ(a.y_density, b.y_density);
      EXPECT_EQ(a.color_depth, b.color_depth);
      EXPECT_TRUE(std::all_of(first.record.guard, std::end(first.record.guard),
                              [](uint8_t byte) { return byte == 0xA5; }))
          << "bytes after the record were written";
      for (HLOCAL text : {a.info_text, b.info_text}) {
        const Bytes block = BlockBytes(text);
        ASSERT_FALSE(block.empty());
        EXPECT_NE(std::find(block.begin(), block.end(), 0), block.end())
            << "the text has no zero inside its " << block.size() << "-byte block";
        ReleaseBlock(text);
      }
    }
  }
}

// The two DIB blocks agree with the header in the first: a header of its
// own size, a colour table that fits the block, an image size of 0 or the
// exact one, and a pixel block that holds every row.
void ExpectBlocksAgreeWithTheirHeader(const Dib& dib) {
  ASSERT_NE(dib.info, nullptr);
  ASSERT_NE(dib.pixels, nullptr);
  const Bytes info = BlockBytes(dib.info);
  ASSERT_GE(info.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header;
  std::memcpy(&header, info.data(), sizeof header);
  EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biCompression, DWORD(BI_RGB));
  EXPECT_LE(header.biSize + host::ColorTableBytes(header), info.size())
      << "the colour table runs past the header block";
  const size_t rows_bytes = host::PixelBytes(header);
  EXPECT_TRUE(header.biSizeImage == 0 || header.biSizeImage == rows_bytes)
      << "biSizeImage " << header.biSizeImage << ", the rows take " << rows_bytes;
  EXPECT_GE(GlobalSize(dib.pixels), rows_bytes);
}

struct DataSeen {
  int calls = 0;
  int wrong = 0;
};
#ifdef _WIN64
const LONG_PTR kUserData = LONG_PTR(0xF23456789ABCDEF0);
#else
const LONG_PTR kUserData = LONG_PTR(0xF2345678);
#endif
DataSeen* g_seen = nullptr;

int WINAPI CountUserData(int, int, LONG_PTR data) {
  ++g_seen->calls;
  if (data != kUserData) ++g_seen->wrong;
  return 0;
}

TEST(Conformance, DecodedBlocksAgreeWithTheHeaderAndUserDataArrivesIntact) {
  const Bytes picture = MakePicture();
  ForEachFormAndInput(picture, [&](Form form, const Call& call) {
    DataSeen seen;
    g_seen = &seen;
    Outcome out;
    RunOp(Op::kPicture, form, call, 0xA5, &out, CountUserData, kUserData);
    g_seen = nullptr;
    ASSERT_EQ(out.result, host::kSuccess);
    ExpectBlocksAgreeWithTheirHeader(out.dib);
    EXPECT_EQ(seen.calls, kProgressCalls);
    EXPECT_EQ(seen.wrong, 0) << "lData reached the progress function changed";
  });
}

// --- Empty sources -------------------------------------------------------

TEST(Conformance, EmptySourcesAreRefused) {
  const Bytes nothing(16, 0x4D);  // a live block, of which the host gives 0 bytes
  const Call calls[] = {{"NUL", 0, host::kFromFile},
                        {reinterpret_cast<const char*>(nothing.data()), 0, host::kFromMemory}};
  for (Form form : kForms) {
    for (const Call& call : calls) {
      for (Op op : kOps) {
        SCOPED_TRACE(std::string(FormName(form)) + " " + OpName(op) + " on " +
                     (call.flags == host::kFromFile ? "the NUL device" : "0 bytes of memory"));
        Outcome out;
        RunOp(op, form, call, 0xA5, &out);
        EXPECT_NE(out.result, host::kSuccess);
        if (op == Op::kInfo && out.result == host::kFileError) {
          EXPECT_TRUE(IsPattern(out.record)) << "the record was written";
        } else if (op == Op::kInfo) {
          EXPECT_EQ(out.record.info.info_text, nullptr);
        }
      }
    }
    SCOPED_TRACE(FormName(form));
    HANDLE device = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(IsSupportedIn(form, "NUL", reinterpret_cast<ULONG_PTR>(device)), 0);
    CloseHandle(device);
    TempFile empty{Bytes()};
    HANDLE file = CreateFileA(empty.path(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(IsSupportedIn(form, empty.path(), reinterpret_cast<ULONG_PTR>(file)), 0);
    CloseHandle(file);
  }
}

// --- Files that others hold open -------------------------------------------

// Readers are shared with, a writer is not: a file someone is writing is not
// a picture to trust yet. Deleting is shared too: the call's mapping keeps
// the bytes.
TEST(Conformance, FileHeldByAnotherHandleDecodesUnlessItIsBeingWritten) {
  const Bytes picture = MakePicture();
  TempFile file(picture);
  const Call call = {file.path(), 0, host::kFromFile};
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const struct {
    const char* holder;
    DWORD access;
    DWORD share_mode;
    int want;
  } cases[] = {
      {"a reader sharing reading", GENERIC_READ, FILE_SHARE_READ, host::kSuccess},
      {"a reader sharing everything", GENERIC_READ, kShareAll, host::kSuccess},
      {"a reader sharing reading and deleting", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_DELETE, host::kSuccess},
      {"a reader sharing nothing", GENERIC_READ, 0, host::kFileError},
      {"a writer sharing everything", GENERIC_WRITE, kShareAll, host::kFileError},
      {"a reader and writer sharing everything", GENERIC_READ | GENERIC_WRITE, kShareAll,
       host::kFileError},
  };
  for (const auto& c : cases) {
    HANDLE held = CreateFileA(file.path(), c.access, c.share_mode, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.holder;
    for (Form form : kForms) {
      for (Op op : kOps) {
        SCOPED_TRACE(std::string(FormName(form)) + " " + OpName(op) + ", held by " + c.holder);
        Outcome out;
        RunOp(op, form, call, 0xA5, &out);
        const int want =
            op == Op::kPreview && c.want == host::kSuccess ? host::kNotImplemented : c.want;
        EXPECT_EQ(out.result, want);
        if (op == Op::kPicture && want == host::kSuccess) {
          ExpectPictureDib(out.dib, picture, kHeight);
        }
        if (op == Op::kInfo && want == host::kSuccess) ReleaseBlock(out.record.info.info_text);
      }
    }
    CloseHandle(held);
  }
}

// The sequence the interface invites: the viewer opens the file, asks
// IsSupported through its handle, and decodes before it closes the handle.
TEST(Conformance, HandleThenDecodeWhileTheHandleIsOpen) {
  const Bytes picture = MakePicture();
  TempFile file(picture);
  for (Form form : kForms) {
    SCOPED_TRACE(FormName(form));
    HANDLE handle = CreateFileA(file.path(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(IsSupportedIn(form, file.path(), reinterpret_cast<ULONG_PTR>(handle)), -1);
    Outcome info;
    RunOp(Op::kInfo, form, Call{file.path(), 0, host::kFromFile}, 0xA5, &info);
    EXPECT_EQ(info.result, host::kSuccess);
    if (info.result == host::kSuccess) ReleaseBlock(info.record.info.info_text);
    Outcome decoded;
    RunOp(Op::kPicture, form, Call{file.path(), 0, host::kFromFile}, 0xA5, &decoded);
    EXPECT_EQ(decoded.result, host::kSuccess);
    if (decoded.result == host::kSuccess) ExpectPictureDib(decoded.dib, picture, kHeight);
    CloseHandle(handle);
  }
}

// Deleting the file while a call holds it: the call still decodes it.
const char* g_delete_path = nullptr;
BOOL g_deleted = FALSE;

int WINAPI DeleteAtFirstReport(int numerator, int, LONG_PTR) {
  if (numerator == 0 && g_delete_path != nullptr) {
    g_deleted = DeleteFileA(g_delete_path);
    g_delete_path = nullptr;
  }
  return 0;
}

// A file in a folder of this process's own. The other test programs in the
// Wine prefix, run beside this one, make and delete temporary files all the
// time under the same prefix in the temporary folder: a name this test has
// just freed could be taken by one of them at once, and then "is it gone?"
// would look at their file.
class PrivateFile {
 public:
  explicit PrivateFile(const Bytes& content) {
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, temp);
    EXPECT_TRUE(length > 0 && length < MAX_PATH);
    folder_ = std::string(temp) + "mki-deleted-" + std::to_string(GetCurrentProcessId());
    EXPECT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << "error " << GetLastError();
    path_ = folder_ + "\\picture.mki";
    WriteAndClose(CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  content);
  }
  ~PrivateFile() {
    DeleteFileA(path_.c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::string folder_;
  std::string path_;
};

TEST(Conformance, FileDeletedDuringADecodeStillDecodes) {
  const Bytes picture = MakePicture();
  for (Form form : kForms) {
    SCOPED_TRACE(FormName(form));
    PrivateFile file(picture);
    g_delete_path = file.path();
    g_deleted = FALSE;
    Dib dib;
    EXPECT_EQ(DecodeIn(form, Entry::kPicture, Call{file.path(), 0, host::kFromFile}, &dib,
                       DeleteAtFirstReport),
              host::kSuccess);
    EXPECT_TRUE(g_deleted) << "the file could not be deleted while the call held it";
    ExpectPictureDib(dib, picture, kHeight);
    EXPECT_EQ(GetFileAttributesA(file.path()), INVALID_FILE_ATTRIBUTES) << "still there";
  }
}

// Eight threads decoding one file at once, each many times: every call
// decodes. Every wait has a time limit.
struct OneFileWork {
  const char* path;
  Form form;
  const Bytes* picture;
  int calls;
  int failed;
};

DWORD WINAPI DecodeOneFileRepeatedly(LPVOID parameter) {
  OneFileWork* work = static_cast<OneFileWork*>(parameter);
  for (int i = 0; i < work->calls; ++i) {
    Dib dib;
    const int result =
        DecodeIn(work->form, Entry::kPicture, Call{work->path, 0, host::kFromFile}, &dib);
    if (result != host::kSuccess || BlockBytes(dib.pixels) != ExpectedPixels(kHeight)) {
      ++work->failed;
    }
  }
  return 0;
}

TEST(Conformance, EightThreadsDecodeOneFile) {
  const Bytes picture = MakePicture();
  TempFile file(picture);
  constexpr int kThreads = 8;
  constexpr DWORD kWaitLimitMs = 60000;
  std::vector<OneFileWork> work;
  for (int t = 0; t < kThreads; ++t) {
    work.push_back({file.path(), kForms[t % 2], &picture, 25, 0});
  }
  std::vector<HANDLE> threads;
  for (OneFileWork& w : work) {
    HANDLE thread = CreateThread(nullptr, 0, DecodeOneFileRepeatedly, &w, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    threads.push_back(thread);
  }
  const DWORD waited =
      WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, kWaitLimitMs);
  if (waited != WAIT_OBJECT_0) {
    // The threads still use this frame: end the program rather than return.
    ADD_FAILURE() << "the threads did not finish within " << kWaitLimitMs << " ms";
    std::fflush(stdout);
    ExitProcess(3);
  }
  for (HANDLE thread : threads) CloseHandle(thread);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(work[t].failed, 0) << "thread " << t << " (" << FormName(work[t].form) << ")";
  }
}

}  // namespace
