// What the Wine tests of the module share: the module as a viewer loaded
// it, files of the test's own, the small picture they decode, and the calls
// in both forms (ANSI and Unicode) of the entries that take a file name.
#pragma once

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

#include "tests/common/untouched_handle.h"
#include "tests/common/windows_temp_file.h"
#include "tests/module/spihost/host_interface.h"

namespace host_test {

using Bytes = std::vector<uint8_t>;

inline std::string g_fixtures_dir;
inline std::string g_plugin_path;
inline host::Plugin g_plugin;

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr int kRowBytes = kWidth / 2;
constexpr size_t kHeaderBlockBytes = 40 + 16 * 4 + 4;  // header, 16 colours, one spare
constexpr size_t kPixelBlockBytes = size_t{kRowBytes} * kHeight;
constexpr size_t kInfoTextBytes = 2048;
constexpr int kProgressDenominator = 62;
constexpr int kProgressCalls = 64;

// A small MAKI v1 picture made here: one block with a pattern, whose one
// flagged pixel pair (pair 0 of row 0) holds 0x12; variant A repeats it in
// every even row by the XOR with the row two above.
struct PictureOptions {
  uint8_t variant = 'A';
  uint8_t density_byte = 0;  // byte 39: bit 0 halves the reported height
};

constexpr uint8_t kPairValue = 0x12;
constexpr char kHeaderText[] = "mki host test picture ..";  // 24 bytes, 8 to 31

inline Bytes MakePicture(const PictureOptions& options = PictureOptions()) {
  Bytes picture(96 + 1000, 0);
  std::memcpy(picture.data(), "MAKI01", 6);
  picture[6] = options.variant;
  picture[7] = ' ';
  std::memcpy(&picture[8], kHeaderText, 24);
  picture[39] = options.density_byte;
  for (int i = 0; i < 16; ++i) {  // green, red, blue
    picture[48 + 3 * i] = static_cast<uint8_t>(16 * i);
    picture[48 + 3 * i + 1] = static_cast<uint8_t>(255 - 16 * i);
    picture[48 + 3 * i + 2] = static_cast<uint8_t>(3 * i + 1);
  }
  picture[96] = 0x80;           // flag_a: block (0, 0) has a pattern
  picture.push_back(0x80);      // flag_b: pair 0 of the block's top row
  picture.push_back(0x00);
  picture.push_back(kPairValue);  // pixel_stream
  return picture;
}

// The pixel block a decode of MakePicture() leaves when the picture rows
// before `rows_final` are done and the rest untouched.
inline Bytes ExpectedPixels(int rows_final) {
  Bytes pixels(kPixelBlockBytes, 0);
  for (int row = 0; row < rows_final; row += 2) {
    pixels[size_t(kHeight - 1 - row) * kRowBytes] = kPairValue;
  }
  return pixels;
}

inline Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes joined(a);
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the whole content to a file just created, and closes it.
inline void WriteAndClose(HANDLE file, const Bytes& content) {
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  DWORD written = 0;
  if (!content.empty()) {
    EXPECT_TRUE(WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr));
  }
  EXPECT_EQ(written, content.size());
  CloseHandle(file);
}

// A file of the test's own under the temporary folder, deleted at the end;
// the test fails when the file could not be made as asked.
class TempFile : public test_files::TempFile {
 public:
  explicit TempFile(const Bytes& content) : test_files::TempFile(content) { Check(); }
  TempFile(uint64_t size, const std::vector<uint64_t>& offsets, const Bytes& content)
      : test_files::TempFile(size, offsets, content) {
    Check();
  }

 private:
  void Check() const { EXPECT_TRUE(ok()) << "error " << error(); }
};

// A file under a UTF-16 name in the temporary folder, inside a folder of
// its own when `folder` is not empty; both are deleted at the end.
class WideTempFile {
 public:
  WideTempFile(const std::wstring& folder, const std::wstring& name, const Bytes& content) {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    EXPECT_TRUE(length > 0 && length < MAX_PATH);
    path_ = temp;
    if (!folder.empty()) {
      folder_ = path_ + folder;
      EXPECT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << "error " << GetLastError();
      path_ = folder_ + L"\\";
    }
    path_ += name;
    WriteAndClose(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  content);
  }
  ~WideTempFile() {
    DeleteFileW(path_.c_str());
    if (!folder_.empty()) RemoveDirectoryW(folder_.c_str());
  }
  WideTempFile(const WideTempFile&) = delete;
  WideTempFile& operator=(const WideTempFile&) = delete;

  const wchar_t* path() const { return path_.c_str(); }

 private:
  std::wstring folder_;
  std::wstring path_;
};

// Japanese names, which a Western system's ANSI code page cannot hold: kana
// and kanji, a kanji outside the Basic Multilingual Plane (a surrogate pair,
// in no ANSI code page at all), and a file in a folder with a Japanese name.
struct WideName {
  const char* label;
  const wchar_t* folder;
  const wchar_t* name;
};
inline const WideName kJapaneseNames[] = {
    {"kana and kanji", L"", L"\u3055\u304f\u3089\u685c.mki"},              // さくら桜.mki
    {"a space, capitals", L"", L"\u5199\u771f \u30c6\u30b9\u30c8.MKI"},  // 写真 テスト.MKI
    {"a surrogate pair", L"", L"\U0002000b\u91ce\u5c4b.mki"},              // 𠀋野屋.mki
    {"in a Japanese folder", L"\u753b\u50cf", L"\u6a4b.mki"},               // 画像/橋.mki
};

// The UTF-16 form of a name the test made in the ANSI code page.
inline std::wstring Wide(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
  wide.resize(size_t(length) - 1);
  return wide;
}

// A name in the temporary folder that no file has.
inline std::string MissingFileName() {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "mki-no-such-picture.mki";
}

// What a viewer does with a block it received: it must be a live, unlocked
// global-memory block, and LocalFree takes it back.
inline void ReleaseBlock(HLOCAL block) {
  if (block == nullptr) return;
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u) << "block handed over locked";
  EXPECT_EQ(LocalFree(block), nullptr) << "LocalFree refused the block";
}

inline Bytes BlockBytes(HLOCAL block) {
  const size_t size = GlobalSize(block);
  const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) return Bytes();
  Bytes copy(bytes, bytes + size);
  GlobalUnlock(block);
  return copy;
}

// Both DIB blocks of one GetPicture or GetPreview call, freed as a viewer
// frees them. The handles start as a sentinel to show whether the call
// wrote them.
inline HLOCAL const kUntouched = untouched_handle::Value<HLOCAL>();

struct Dib {
  HLOCAL info = kUntouched;
  HLOCAL pixels = kUntouched;
  ~Dib() {
    if (info != kUntouched) ReleaseBlock(info);
    if (pixels != kUntouched) ReleaseBlock(pixels);
  }
};

// How the picture reaches the entry: a file with an offset, or memory.
struct Input {
  const char* label;
  unsigned flags;
  Bytes bytes;       // what is in the file or the memory block
  LONG_PTR offset;   // kind 0: where the picture starts in the file
};

struct Call {
  const char* input;
  LONG_PTR offset_or_size;
  unsigned flags;
};

// Holds a file for inputs of kind 0 and answers the entry's arguments.
class Placed {
 public:
  explicit Placed(const Input& input) : input_(input) {
    if ((input.flags & 7) == host::kFromFile) file_.reset(new TempFile(input.bytes));
  }
  Call call() const {
    if (file_) return Call{file_->path(), input_.offset, input_.flags};
    return Call{reinterpret_cast<const char*>(input_.bytes.data()),
                static_cast<LONG_PTR>(input_.bytes.size()), input_.flags};
  }

 private:
  const Input& input_;
  std::unique_ptr<TempFile> file_;
};

// The two forms of every entry that takes a file name. The Unicode form gets
// the same file's name in UTF-16; a memory block goes to both as it is.
enum class Form { kAnsi, kUnicode };
inline const Form kForms[] = {Form::kAnsi, Form::kUnicode};

inline const char* FormName(Form form) {
  return form == Form::kAnsi ? "ANSI entry" : "Unicode entry";
}

enum class Entry { kPicture, kPreview };

// The first argument of a Unicode entry for `call`: the file's name in
// UTF-16 (kept in `name`), or the block or bad pointer unchanged.
inline LPCWSTR WideInput(const Call& call, std::wstring* name) {
  if ((call.flags & 7) != host::kFromFile) return reinterpret_cast<LPCWSTR>(call.input);
  *name = Wide(call.input);
  return name->c_str();
}

inline int IsSupportedIn(Form form, const char* file_name, ULONG_PTR handle_or_header) {
  if (form == Form::kAnsi) return g_plugin.IsSupported(file_name, handle_or_header);
  return g_plugin.IsSupportedW(Wide(file_name).c_str(), handle_or_header);
}

inline int GetPictureInfoIn(Form form, const Call& call, host::PictureInfo* info) {
  if (form == Form::kAnsi) {
    return g_plugin.GetPictureInfo(call.input, call.offset_or_size, call.flags, info);
  }
  std::wstring name;
  return g_plugin.GetPictureInfoW(WideInput(call, &name), call.offset_or_size, call.flags,
                                  info);
}

// GetPicture or GetPreview, in either form, into `dib`.
inline int DecodeIn(Form form, Entry entry, const Call& call, Dib* dib,
             host::ProgressFn progress = nullptr, LONG_PTR data = 0) {
  if (form == Form::kAnsi) {
    const host::GetPictureFn fn =
        entry == Entry::kPicture ? g_plugin.GetPicture : g_plugin.GetPreview;
    return fn(call.input, call.offset_or_size, call.flags, &dib->info, &dib->pixels,
              progress, data);
  }
  const host::GetPictureWFn fn =
      entry == Entry::kPicture ? g_plugin.GetPictureW : g_plugin.GetPreviewW;
  std::wstring name;
  return fn(WideInput(call, &name), call.offset_or_size, call.flags, &dib->info,
            &dib->pixels, progress, data);
}

// Every way a viewer hands over the same picture.
inline std::vector<Input> PictureInputs(const Bytes& picture) {
  const Bytes lead_in(100, 0xEE);
  const Bytes trailer(3000, 0x77);
  return {
      {"file, offset 0", 0, picture, 0},
      {"file, picture at offset 100 with bytes after it", 0,
       Concat(Concat(lead_in, picture), trailer), 100},
      {"memory block with its size", 1, picture, 0},
      {"flags 8 (high bits ignored: file)", 8, picture, 0},
      {"flags 9 (high bits ignored: memory)", 9, picture, 0},
  };
}

// Calls check(form, call) for both forms of the entries and every way a
// viewer hands over `picture`, under a trace that names the two.
template <typename Check>
void ForEachFormAndInput(const Bytes& picture, Check&& check) {
  for (Form form : kForms) {
    for (const Input& input : PictureInputs(picture)) {
      SCOPED_TRACE(std::string(FormName(form)) + ", " + input.label);
      Placed placed(input);
      check(form, placed.call());
    }
  }
}

struct ProgressCall {
  int numerator;
  int denominator;
  LONG_PTR data;
};

// Records every progress call; asks to stop at call number `stop_at`
// (counted from 0), or never when it is negative.
struct ProgressLog {
  std::vector<ProgressCall> calls;
  int stop_at = -1;
};

inline int WINAPI RecordProgress(int numerator, int denominator, LONG_PTR data) {
  ProgressLog* log = reinterpret_cast<ProgressLog*>(data);
  log->calls.push_back({numerator, denominator, data});
  return int(log->calls.size()) - 1 == log->stop_at ? 1 : 0;
}

// The numerators of a whole decode: 0 to 12 while flags expand, 12 to 61
// before every eighth row, then 62.
inline std::vector<int> FullProgressNumerators() {
  std::vector<int> numerators;
  for (int i = 0; i <= 12; ++i) numerators.push_back(i);
  for (int i = 12; i <= 61; ++i) numerators.push_back(i);
  numerators.push_back(62);
  return numerators;
}

// The decoded 4-bit DIB of MakePicture(): header, colour table from the
// green-red-blue triples, and the pixel rows.
inline void ExpectPictureDib(const Dib& dib, const Bytes& picture, int rows_final) {
  ASSERT_NE(dib.info, nullptr);
  ASSERT_NE(dib.pixels, nullptr);
  ASSERT_NE(dib.info, kUntouched);
  ASSERT_NE(dib.pixels, kUntouched);
  const Bytes info = BlockBytes(dib.info);
  ASSERT_EQ(info.size(), kHeaderBlockBytes);
  BITMAPINFOHEADER header;
  std::memcpy(&header, info.data(), sizeof header);
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, kWidth);
  EXPECT_EQ(header.biHeight, kHeight);  // positive: bottom-up rows
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 4);
  EXPECT_EQ(header.biCompression, DWORD(BI_RGB));
  EXPECT_EQ(host::ColorTableBytes(header), 64u);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE("colour " + std::to_string(i));
    const uint8_t* entry = &info[40 + 4 * i];  // blue, green, red, 0
    const uint8_t* triple = &picture[48 + 3 * i];  // green, red, blue
    EXPECT_EQ(entry[0], triple[2]);
    EXPECT_EQ(entry[1], triple[0]);
    EXPECT_EQ(entry[2], triple[1]);
    EXPECT_EQ(entry[3], 0);
  }
  const Bytes pixels = BlockBytes(dib.pixels);
  ASSERT_EQ(pixels.size(), kPixelBlockBytes);
  const Bytes want = ExpectedPixels(rows_final);
  const auto differ = std::mismatch(pixels.begin(), pixels.end(), want.begin());
  if (differ.first != pixels.end()) {
    const size_t at = size_t(differ.first - pixels.begin());
    ADD_FAILURE() << "pixel block differs first at row " << kHeight - 1 - int(at / kRowBytes)
                  << " (from the top), pair " << at % kRowBytes << ": have 0x" << std::hex
                  << int(*differ.first) << ", want 0x" << int(*differ.second);
  }
}

// The record with guard bytes after it, to catch a record laid out longer.
#pragma pack(push, 1)
struct GuardedInfo {
  host::PictureInfo info;
  uint8_t guard[16];
};
#pragma pack(pop)

inline void FillPattern(GuardedInfo* record) { std::memset(record, 0xA5, sizeof *record); }

inline bool IsPattern(const GuardedInfo& record) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
  return std::all_of(bytes, bytes + sizeof record, [](uint8_t b) { return b == 0xA5; });
}

inline void ExpectTextBlock(HLOCAL text_block, const Bytes& picture) {
  ASSERT_NE(text_block, nullptr);
  const Bytes text = BlockBytes(text_block);
  ASSERT_EQ(text.size(), kInfoTextBytes);
  EXPECT_EQ(std::string(text.begin(), text.begin() + 23),
            std::string(picture.begin() + 8, picture.begin() + 31));
  EXPECT_EQ(size_t(std::count(text.begin() + 23, text.end(), 0)), kInfoTextBytes - 23)
      << "bytes after the text are not zero";
}

}  // namespace host_test
