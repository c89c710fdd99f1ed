// Writes the committed MAKI v1 fixtures and samples with the project's
// writer: make_pictures <fixtures directory> <samples directory>.
// The fixture tests check that the committed files still equal what this
// program writes, so rerun it after a change to the writer or a drawing.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/maki/drawn_pictures.h"

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  return true;
}

bool WriteAll(const std::string& dir, const std::vector<drawn::Named>& pictures,
              std::vector<uint8_t>* gradient) {
  for (const drawn::Named& named : pictures) {
    const drawn::Encoded written = drawn::Encode(named.draw());
    if (!written.ok()) {
      std::fprintf(stderr, "%s: %s\n", named.file_name.c_str(), maki_status_message(written.status));
      return false;
    }
    if (!Save(dir + "/" + named.file_name, written.file)) return false;
    if (gradient && named.file_name == "gradient_a.mki") *gradient = written.file;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <fixtures directory> <samples directory>\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> embedded = drawn::EmbeddingJunk();
  std::vector<uint8_t> gradient;
  if (!WriteAll(argv[1], drawn::FixturePictures(), &gradient)) return 1;
  embedded.insert(embedded.end(), gradient.begin(), gradient.end());
  if (!Save(std::string(argv[1]) + "/embedded100.bin", embedded)) return 1;
  if (!WriteAll(argv[2], drawn::SamplePictures(), nullptr)) return 1;
  return 0;
}
