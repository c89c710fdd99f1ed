// The Qt plug-in's handler on a QBuffer (random access) and on a sequential
// device that hands the bytes out in pieces whose sizes the input picks
// (chunk_plan.h), as a pipe does. What it must do: read a picture exactly
// when the bytes begin with a whole one, the same 16-colour indexed image
// from both devices, holding the codec library's decode; take no byte past
// the picture from either device; and leave the caller's image alone when
// it fails.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QIODevice>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <maki/maki.h>

#include "fuzz/front_ends/chunk_plan.h"
#include "fuzz/fuzz_check.h"
#include "qt/mki_p.h"

namespace {

// A sequential device over bytes already there, handed out a piece per read.
class PieceDevice : public QIODevice {
 public:
  explicit PieceDevice(fuzz_front_end::ChunkPlan* plan) : plan_(plan) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return qint64(plan_->size - given_) + QIODevice::bytesAvailable();
  }
  bool waitForReadyRead(int) override { return given_ < plan_->size; }
  size_t given() const { return given_; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    if (given_ == plan_->size) return -1;  // the end
    size_t piece = plan_->NextPiece(plan_->size - given_);
    if (qint64(piece) > max) piece = size_t(max);
    std::memcpy(data, plan_->data + given_, piece);
    given_ += piece;
    return qint64(piece);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  fuzz_front_end::ChunkPlan* plan_;
  size_t given_ = 0;
};

QImage Sentinel() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(0xff00ff);
  return image;
}

// Reads through a fresh handler; the image stays the sentinel on failure.
// With `sniff`, as a reader that detects the format: canRead first. Format
// detection looks only at what a device already holds, so a pipe whose
// first piece has not come yet is read as a reader told the format does.
bool Read(QIODevice* device, QImage* image, bool sniff) {
  MkiHandler handler;
  handler.setDevice(device);
  *image = Sentinel();
  const bool read = (!sniff || handler.canRead()) && handler.read(image);
  if (!read) FUZZ_CHECK(*image == Sentinel());
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  static int argc = 1;
  static char name[] = "qt_handler_fuzzer";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);

  fuzz_front_end::ChunkPlan plan(input, input_size);
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(plan.data),
                                                   int(plan.size));
  maki_info info = {};
  info.struct_size = sizeof info;
  const bool whole = maki_get_info(plan.data, plan.size, &info) == MAKI_OK && info.complete;

  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImage fromBuffer;
  FUZZ_CHECK(Read(&buffer, &fromBuffer, true) == whole);
  if (whole) FUZZ_CHECK(buffer.pos() == qint64(info.picture_bytes));

  PieceDevice pieces(&plan);
  QImage fromPieces;
  FUZZ_CHECK(Read(&pieces, &fromPieces, false) == whole);
  if (!whole) return 0;
  // Nothing past the picture was taken off the sequential device.
  FUZZ_CHECK(pieces.readAll() == bytes.mid(int(info.picture_bytes)));
  FUZZ_CHECK(fromPieces == fromBuffer);

  FUZZ_CHECK(fromBuffer.format() == QImage::Format_Indexed8 && fromBuffer.colorCount() == 16);
  FUZZ_CHECK(fromBuffer.width() == MAKI_WIDTH && fromBuffer.height() == MAKI_HEIGHT);
  static std::vector<uint8_t> index8(size_t(MAKI_WIDTH) * MAKI_HEIGHT);
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_INDEX8;
  FUZZ_CHECK(maki_decode(plan.data, plan.size, index8.data(), index8.size(), &options) == MAKI_OK);
  for (int y = 0; y < MAKI_HEIGHT; ++y) {
    FUZZ_CHECK(std::memcmp(fromBuffer.constScanLine(y), &index8[size_t(y) * MAKI_WIDTH],
                           MAKI_WIDTH) == 0);
  }
  for (int i = 0; i < 16; ++i) {
    FUZZ_CHECK(fromBuffer.color(i) ==
               qRgb(info.palette[i][0], info.palette[i][1], info.palette[i][2]));
  }
  return 0;
}
