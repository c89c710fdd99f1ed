// The committed pictures every robustness test runs over: each fixture and
// each sample, read whole, with the offset its picture starts at, and the
// golden checksums of their decoded DIBs where the fixtures pin them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/dib_checksum.h"
#include "tests/common/temp_files.h"

namespace picture_files {

struct PictureFile {
  std::string name;            // e.g. "fixtures/allflags.mki"
  std::vector<uint8_t> bytes;  // the whole file
  size_t offset;               // where the picture starts in it

  const uint8_t* picture() const { return bytes.data() + offset; }
  size_t picture_size() const { return bytes.size() - offset; }
};

// Every *.mki and embedded*.bin of the fixtures, then every *.mki of the
// samples, in name order.
inline std::vector<PictureFile> All() {
  std::vector<PictureFile> all;
  const struct {
    const char* label;
    const char* folder;
  } folders[] = {{"fixtures", MKI_FIXTURES_DIR}, {"samples", MKI_SAMPLES_DIR}};
  for (const auto& folder : folders) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder.folder)) {
      const std::string file = entry.path().filename().string();
      const bool picture = entry.path().extension() == ".mki" ||
                           (file.rfind("embedded", 0) == 0 && entry.path().extension() == ".bin");
      if (picture) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      const std::string file = path.filename().string();
      all.push_back({std::string(folder.label) + "/" + file, test_files::ReadFile(path.string()),
                     dib_checksum::PictureOffset(file)});
    }
  }
  return all;
}

// The golden checksums of tests/fixtures/golden_dibs.txt, by file name;
// empty when the file cannot be read (the caller asserts it is not).
inline std::vector<dib_checksum::GoldenDib> Golden() {
  std::vector<dib_checksum::GoldenDib> golden;
  std::string error;
  dib_checksum::ReadGoldenFile(std::string(MKI_FIXTURES_DIR) + "/golden_dibs.txt", &golden,
                               &error);
  return golden;
}

// The golden line of a fixture ("fixtures/NAME"), or null.
inline const dib_checksum::GoldenDib* GoldenFor(
    const std::vector<dib_checksum::GoldenDib>& golden, const std::string& name) {
  const std::string prefix = "fixtures/";
  if (name.rfind(prefix, 0) != 0) return nullptr;
  for (const auto& line : golden) {
    if (line.file_name == name.substr(prefix.size())) return &line;
  }
  return nullptr;
}

}  // namespace picture_files
