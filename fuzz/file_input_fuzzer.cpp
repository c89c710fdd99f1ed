// GetPictureInfo, GetPicture and GetPreview on a file (input kind 0): the
// input becomes the file, and its last bytes choose the picture's offset.
// Built twice: for the ANSI entries, and with MKI_FUZZ_WIDE_NAMES for the
// UTF-16 ones, under a non-ASCII file name.
//
// Whatever the offset, a file entry must answer as the memory entry does for
// the bytes from the offset to the end of the file, and GetPicture must hand
// over the same two blocks; an offset outside the file, and an empty file,
// answer 6 and write nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/host_checks.h"
#include "plugin/exports.h"

namespace {

constexpr unsigned kFileInput = 0;
constexpr unsigned kMemoryInput = 1;

// The last byte picks how the offset is made: below 0xC0 (most inputs, the
// seeds among them) the picture starts the file; up to 0xEF the two bytes
// before it give an offset from 0 to 65535, little end first; above that a
// table of the offsets around the edges of the file and of the views.
LONG_PTR OffsetFor(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[size - 1];
  if (selector < 0xC0) return 0;
  if (selector < 0xF0) {
    if (size < 3) return selector;
    return static_cast<LONG_PTR>(data[size - 3] | (data[size - 2] << 8));
  }
  const LONG_PTR file_bytes = static_cast<LONG_PTR>(size);
  const LONG_PTR edges[16] = {
      -1,       -2048,          file_bytes,     file_bytes - 1, file_bytes + 1,
      file_bytes - 40, file_bytes - 39, 2008,   2009,           2047,
      2048,     1096,           INTPTR_MIN,     INTPTR_MAX,     INT32_MAX,
      static_cast<LONG_PTR>(UINT32_MAX) + 1,
  };
  return edges[selector - 0xF0];
}

struct ScratchFile {
  std::filesystem::path folder;
  std::string name;       // UTF-8, for writing the file here
  std::u16string wide;    // the same name as the UTF-16 entries take it
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// One file per process, so that parallel fuzzing jobs never share one.
const ScratchFile& Scratch() {
  static const ScratchFile* const scratch = [] {
    auto* made = new ScratchFile;
    made->folder = std::filesystem::temp_directory_path() /
                   ("mki-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(made->folder);
    // "入力.mki": a name that only the UTF-16 conversion gets right.
    made->name = (made->folder / "\xE5\x85\xA5\xE5\x8A\x9B.mki").string();
    for (const char c : made->folder.string() + "/") made->wide.push_back(char16_t(c));
    made->wide += u"\u5165\u529B.mki";
    std::atexit([] { delete scratch; });
    return made;
  }();
  return *scratch;
}

void WriteInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(Scratch().name.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  if (size > 0) FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);
}

#ifdef MKI_FUZZ_WIDE_NAMES
int InfoFromFile(LONG_PTR offset, PictureInfo* info) {
  return GetPictureInfoW(Scratch().wide.c_str(), offset, kFileInput, info);
}
int PictureFromFile(LONG_PTR offset, HGLOBAL* header, HGLOBAL* pixels,
                    fuzz_host::ProgressLog* log) {
  return GetPictureW(Scratch().wide.c_str(), offset, kFileInput, header, pixels,
                     fuzz_host::LogProgress, reinterpret_cast<LONG_PTR>(log));
}
int PreviewFromFile(LONG_PTR offset, HGLOBAL* header, HGLOBAL* pixels) {
  return GetPreviewW(Scratch().wide.c_str(), offset, kFileInput, header, pixels, nullptr, 0);
}
#else
int InfoFromFile(LONG_PTR offset, PictureInfo* info) {
  return GetPictureInfo(Scratch().name.c_str(), offset, kFileInput, info);
}
int PictureFromFile(LONG_PTR offset, HGLOBAL* header, HGLOBAL* pixels,
                    fuzz_host::ProgressLog* log) {
  return GetPicture(Scratch().name.c_str(), offset, kFileInput, header, pixels,
                    fuzz_host::LogProgress, reinterpret_cast<LONG_PTR>(log));
}
int PreviewFromFile(LONG_PTR offset, HGLOBAL* header, HGLOBAL* pixels) {
  return GetPreview(Scratch().name.c_str(), offset, kFileInput, header, pixels, nullptr, 0);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_host;
  WriteInput(data, size);
  NothingKept nothing_kept;
  const LONG_PTR offset = OffsetFor(data, size);
  const bool in_file = offset >= 0 && static_cast<size_t>(offset) < size;
  // The picture's bytes as the memory entry would be given them.
  const uint8_t* picture = in_file ? data + offset : nullptr;
  const size_t picture_size = in_file ? size - static_cast<size_t>(offset) : 0;

  PictureInfo info = PatternedInfo();
  const int info_result = InfoFromFile(offset, &info);
  if (!in_file) {
    FUZZ_CHECK(info_result == picture_oracle::kFileError);
    FUZZ_CHECK(IsPatterned(info));
  } else {
    FUZZ_CHECK(info_result == picture_oracle::InfoResult(picture, picture_size));
    if (info_result == picture_oracle::kSuccess) {
      TakeInfo(info, picture);
    } else {
      FUZZ_CHECK(info.hInfo == nullptr);
    }
  }

  ProgressLog progress;
  HGLOBAL header = Untouched(), pixels = Untouched();
  const int result = PictureFromFile(offset, &header, &pixels, &progress);
  FUZZ_CHECK(result == (in_file ? picture_oracle::PictureResult(picture, picture_size)
                                : picture_oracle::kFileError));
  if (result != picture_oracle::kFileError) CheckProgress(progress, result);
  const ReceivedDib from_file = TakeDib(result, header, pixels);
  if (result == picture_oracle::kSuccess) {
    header = pixels = Untouched();
    const int memory_result =
        GetPicture(reinterpret_cast<LPCSTR>(picture), static_cast<LONG_PTR>(picture_size),
                   kMemoryInput, &header, &pixels, nullptr, 0);
    FUZZ_CHECK(memory_result == picture_oracle::kSuccess);
    const ReceivedDib from_memory = TakeDib(memory_result, header, pixels);
    FUZZ_CHECK(from_file.header == from_memory.header);
    FUZZ_CHECK(from_file.pixels == from_memory.pixels);
  }

  header = pixels = Untouched();
  const int preview = PreviewFromFile(offset, &header, &pixels);
  FUZZ_CHECK(preview == (in_file ? picture_oracle::kNotImplemented : picture_oracle::kFileError));
  TakeDib(preview, header, pixels);
  return 0;
}
