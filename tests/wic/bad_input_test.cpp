// What a damaged, cut or foreign file gives a host, how much of a stream
// the decoder reads, and the decoder's answers out of turn.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/common/tiny_maki.h"
#include "tests/wic/wic_test_support.h"

namespace wic_test {
namespace {

// The length must not exceed the size of bytes; 0 gives an empty result.
Bytes Prefix(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Hands the bytes straight to the decoder, without WIC first choosing one by signature, so the
// result is the decoder's own answer. The decoder is released on return; E_FAIL here means that
// none could be made.
HRESULT InitializeDirect(const Bytes& bytes) {
  ComPtr<IWICBitmapDecoder> decoder = DirectDecoder();
  if (!decoder) return E_FAIL;
  return decoder->Initialize(MemoryStream(bytes).Get(), WICDecodeMetadataCacheOnDemand);
}

// Lengths to cut at: every one through the header, palette and flag_a and
// a little past, then steps through the rest, and the last few.
std::vector<size_t> CutLengths(size_t size, bool every_early_length) {
  std::vector<size_t> lengths;
  // The cap keeps a file shorter than the early part from yielding lengths past its end.
  const size_t early_end = std::min(size, size_t{MAKI_MIN_PICTURE_BYTES + 40});
  for (size_t length = 0; length < early_end; length += every_early_length ? 1 : 37) {
    lengths.push_back(length);
  }
  // Written as length + 8 < size because size - 8 would wrap for a file under 8 bytes.
  for (size_t length = early_end; length + 8 < size; length += 1999) lengths.push_back(length);
  // The last eight lengths, size - 8 to size - 1. The full size is left out, since the whole file
  // would open. For a short file these repeat early lengths: size 10 gives 2 to 9 again, which
  // merely tests them twice.
  for (size_t length = size > 8 ? size - 8 : 0; length < size; ++length) lengths.push_back(length);
  return lengths;
}

TEST(BadInput, EveryCutPictureIsRefused) {
  const std::vector<std::string> pictures = AllPictures();
  for (const std::string& path : pictures) {
    const Bytes bytes = ReadBytes(path);
    // allflags.mki has every flag_a bit set: each early length moves its
    // needed length. The others are cut at steps.
    for (size_t length : CutLengths(bytes.size(), BaseName(path) == "allflags")) {
      SCOPED_TRACE(testing::Message() << path << " cut to " << length << " bytes");
      const Bytes cut = Prefix(bytes, length);
      ComPtr<IWICBitmapDecoder> decoder;
      // Too short for the signature WIC matches: no decoder is found.
      const HRESULT want = length < 6 ? WINCODEC_ERR_COMPONENTNOTFOUND : WINCODEC_ERR_BADIMAGE;
      // A 5-byte cut finds no decoder, while a 6-byte cut has the whole signature, so the decoder
      // is chosen and then refuses the rest.
      ASSERT_EQ(DecoderFromBytes(cut, &decoder), want);
      EXPECT_FALSE(decoder);
      // Without WIC's search the short cuts reach the decoder itself, which calls them an unknown
      // format; from 6 bytes on both ways give the same error.
      ASSERT_EQ(InitializeDirect(cut),
                length < 6 ? WINCODEC_ERR_UNKNOWNIMAGEFORMAT : WINCODEC_ERR_BADIMAGE);
    }
  }
}

TEST(BadInput, ForeignDataIsNotThisDecodersToOpen) {
  Bytes gradient = ReadBytes(TheRun().fixtures_dir + "/gradient_a.mki");
  // Works on a copy, so each case starts from the same picture. Only the 6 signature bytes change,
  // which leaves them as the sole reason for a refusal.
  auto with_signature = [&](const char* signature) {
    Bytes changed = gradient;
    std::memcpy(changed.data(), signature, 6);
    return changed;
  };
  const struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"version 02", with_signature("MAKI02")},
      {"lower case", with_signature("maki01")},
      {"a picture at offset 100", ReadBytes(TheRun().fixtures_dir + "/embedded100.bin")},
      {"text", Bytes(2000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IWICBitmapDecoder> decoder;
    EXPECT_EQ(DecoderFromBytes(c.bytes, &decoder), WINCODEC_ERR_COMPONENTNOTFOUND);
    EXPECT_EQ(InitializeDirect(c.bytes), WINCODEC_ERR_UNKNOWNIMAGEFORMAT);
    // Starts with all bits set, so the zero expected below must have been written by the call.
    DWORD capability = 0xffffffff;
    // Foreign data is no error for this query: it succeeds and reports no capabilities, unlike
    // Initialize on the same bytes.
    EXPECT_EQ(DirectDecoder()->QueryCapability(MemoryStream(c.bytes).Get(), &capability), S_OK);
    EXPECT_EQ(capability, 0u);
  }
}

// The kept fuzz inputs, each as a memory stream: what WIC answers follows
// from what the library makes of the same bytes, and a picture that opens
// has the library's pixels.
TEST(BadInput, KeptFuzzInputsGiveTheLibrarysAnswer) {
  const std::vector<std::string> inputs = AllRegressionInputs();
  ASSERT_GE(inputs.size(), 20u);
  int opened = 0;
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    const Bytes bytes = ReadBytes(path);
    maki_info info = {};
    info.struct_size = sizeof info;
    const bool whole =
        maki_get_info(bytes.data(), bytes.size(), &info) == MAKI_OK && info.complete;
    const HRESULT want = !maki_probe(bytes.data(), bytes.size()) ? WINCODEC_ERR_COMPONENTNOTFOUND
                         : whole                                 ? S_OK
                                                                 : WINCODEC_ERR_BADIMAGE;
    ComPtr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(DecoderFromBytes(bytes, &decoder), want);
    if (want != S_OK) continue;
    ++opened;
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    Bytes pixels;
    ASSERT_EQ(CopyAll(frame.Get(), 4, &pixels), S_OK);
    EXPECT_TRUE(pixels == LibraryPacked4(bytes));
  }
  EXPECT_GT(opened, 0);
}

TEST(BadInput, HandLaidPicturesDecode) {
  // Not from the project's writer: a misreading shared by it and the
  // decoder cannot hide here.
  for (char variant : {'A', 'B', 'x'}) {
    SCOPED_TRACE(variant);
    const Bytes bytes = tiny_maki::OnePair(variant);
    ComPtr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(DecoderFromBytes(bytes, &decoder), S_OK);
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    Bytes pixels;
    ASSERT_EQ(CopyAll(frame.Get(), 4, &pixels), S_OK);
    // A fixed value that owes nothing to the library: the left pixel is index 1 in the high
    // nibble, the right one index 2 in the low.
    EXPECT_EQ(pixels[0], 0x12);
    EXPECT_TRUE(pixels == LibraryPacked4(bytes));
  }
}

// A stream over memory that counts what is read from it, hands out at most
// `chunk` bytes a call, and can fail every read.
class CountingStream final : public IStream {
 public:
  // A small chunk makes most reads come back short, so the reader has to ask again until it has
  // all it needs.
  CountingStream(Bytes bytes, ULONG chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  // A running total that Seek doesn't reset: bytes read twice are counted twice.
  size_t bytes_read() const { return bytes_read_; }
  size_t position() const { return position_; }
  // Not checked against the size; from a position past the end, reads give 0 bytes.
  void set_position(size_t position) { position_ = position; }
  void fail_reads() { fail_reads_ = true; }

  // Hands out the pointer without counting a reference, which fits the fixed answers of AddRef and
  // Release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(ISequentialStream) ||
        iid == __uuidof(IStream)) {
      *object = static_cast<IStream*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  // Nothing is counted or deleted, so the stream has to outlive whoever keeps a pointer to it.
  // Tests that hold a decoder in a variable declare the stream first, so that it is destroyed
  // last.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Read(void* out, ULONG wanted, ULONG* got) override {
    // Returns before anything is written or counted, so out, got and the position stay as they
    // were.
    if (fail_reads_) return STG_E_READFAULT;
    // The comparison comes first because the subtraction would wrap for a position past the end.
    const size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    // The smallest of the three limits: 20 wanted with a chunk of 7 and 100 left gives 7.
    const ULONG given = static_cast<ULONG>(std::min<size_t>({wanted, chunk_, left}));
    std::memcpy(out, bytes_.data() + position_, given);
    position_ += given;
    bytes_read_ += given;
    if (got != nullptr) *got = given;
    // S_FALSE marks a short read, whether the chunk limit or the end of the data caused it.
    return given == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    // An origin that is neither SET nor CUR is taken as the end of the data.
    const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                          : origin == STREAM_SEEK_CUR ? LONGLONG(position_)
                                                      : LONGLONG(bytes_.size());
    // A target before the start is refused with the position unchanged; one past the end is
    // accepted.
    if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position_ = size_t(base + move.QuadPart);
    if (now != nullptr) now->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    // The size of the whole buffer, not what is left from the current position.
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  // A reader needs none of these.
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  Bytes bytes_;
  ULONG chunk_;
  size_t position_ = 0;
  size_t bytes_read_ = 0;
  bool fail_reads_ = false;
};

TEST(StreamReading, ReadsOnlyThePictureFromWhereverTheStreamStands) {
  for (const char* name : {"/allflags.mki", "/flat.mki", "/pattern_b.mki"}) {
    SCOPED_TRACE(name);
    const Bytes picture = ReadBytes(TheRun().fixtures_dir + name);
    const Bytes golden = GoldenDecode(TheRun().fixtures_dir + name).packed4;
    Bytes followed = picture;
    followed.resize(picture.size() + 200000, 0xff);  // whatever comes after is not read
    // The first limit is larger than the whole stream, so it never shortens a read; the second
    // cuts reads to 7 bytes.
    for (ULONG chunk : {ULONG{1} << 30, ULONG{7}}) {
      CountingStream stream(followed, chunk);
      // The picture begins at offset 0, not here, so the decoder has to seek back to the start to
      // give the right pixels.
      stream.set_position(12345);
      ComPtr<IWICBitmapDecoder> decoder = DirectDecoder();
      ASSERT_EQ(decoder->Initialize(&stream, WICDecodeMetadataCacheOnDemand), S_OK);
      // An exact total: reading the signature a second time, or a single byte of the padding,
      // would raise it.
      EXPECT_EQ(stream.bytes_read(), picture.size()) << "chunk " << chunk;
      ComPtr<IWICBitmapFrameDecode> frame;
      ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
      Bytes pixels;
      ASSERT_EQ(CopyAll(frame.Get(), 4, &pixels), S_OK);
      EXPECT_TRUE(pixels == golden);
    }
  }
}

TEST(StreamReading, QueryCapabilityLeavesThePositionAlone) {
  CountingStream stream(ReadBytes(TheRun().fixtures_dir + "/gradient_a.mki"), 1 << 30);
  // A position other than 0 tells putting the old position back apart from merely rewinding.
  stream.set_position(321);
  DWORD capability = 0;
  EXPECT_EQ(DirectDecoder()->QueryCapability(&stream, &capability), S_OK);
  EXPECT_EQ(capability, DWORD{WICBitmapDecoderCapabilityCanDecodeAllImages});
  EXPECT_EQ(stream.position(), 321u);
  // The 6 signature bytes suffice for the answer; the rest of the picture isn't read.
  EXPECT_EQ(stream.bytes_read(), 6u);
}

TEST(StreamReading, AFailingStreamsErrorReachesTheHost) {
  CountingStream stream(ReadBytes(TheRun().fixtures_dir + "/gradient_a.mki"), 1 << 30);
  // The stream's own code must come through unchanged, so that a host can tell a failed read from
  // a damaged picture.
  stream.fail_reads();
  EXPECT_EQ(DirectDecoder()->Initialize(&stream, WICDecodeMetadataCacheOnDemand),
            STG_E_READFAULT);
}

TEST(DecoderState, AnswersOutOfTurn) {
  ComPtr<IWICBitmapDecoder> decoder = DirectDecoder();
  UINT count = 7;
  ComPtr<IWICBitmapFrameDecode> frame;
  EXPECT_EQ(decoder->GetFrameCount(&count), WINCODEC_ERR_NOTINITIALIZED);
  EXPECT_EQ(decoder->GetFrame(0, &frame), WINCODEC_ERR_NOTINITIALIZED);
  const Bytes bytes = ReadBytes(TheRun().fixtures_dir + "/flat.mki");
  ASSERT_EQ(decoder->Initialize(MemoryStream(bytes).Get(), WICDecodeMetadataCacheOnDemand), S_OK);
  // One decoder opens one picture: even the same bytes are refused the second time.
  EXPECT_EQ(decoder->Initialize(MemoryStream(bytes).Get(), WICDecodeMetadataCacheOnDemand),
            WINCODEC_ERR_WRONGSTATE);
  // The refused second Initialize did not undo the first: the answer is a missing frame, no longer
  // an uninitialized decoder. Index 0 is the one frame there is.
  EXPECT_EQ(decoder->GetFrame(1, &frame), WINCODEC_ERR_FRAMEMISSING);
  ComPtr<IWICBitmapSource> none;
  EXPECT_EQ(decoder->GetThumbnail(&none), WINCODEC_ERR_CODECNOTHUMBNAIL);
  ComPtr<IWICPalette> palette;
  // A real palette object is passed, so the refusal is about the decoder having no palette to
  // give, not about a null argument.
  ASSERT_EQ(Factory()->CreatePalette(&palette), S_OK);
  EXPECT_EQ(decoder->CopyPalette(palette.Get()), WINCODEC_ERR_PALETTEUNAVAILABLE);
}

// A host asks the decoder and the frame for a thumbnail and colour contexts
// before it decodes: the answers it expects for "none" (Explorer falls back
// to the frame on "no thumbnail", and takes a count of 0 as sRGB), never a
// count of contexts it cannot get or "not implemented".
template <typename Source>
void ExpectNoThumbnailNoColourContexts(Source* source) {
  IWICBitmapSource* thumbnail = reinterpret_cast<IWICBitmapSource*>(source);
  EXPECT_EQ(source->GetThumbnail(&thumbnail), WINCODEC_ERR_CODECNOTHUMBNAIL);
  EXPECT_EQ(thumbnail, nullptr);
  EXPECT_EQ(source->GetThumbnail(nullptr), E_INVALIDARG);
  UINT count = 7;
  EXPECT_EQ(source->GetColorContexts(0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(source->GetColorContexts(0, nullptr, nullptr), E_INVALIDARG);
}

TEST(DecoderState, NoThumbnailNoPreviewNoColourContexts) {
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(DecoderFromBytes(ReadBytes(TheRun().fixtures_dir + "/flat.mki"), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  {
    SCOPED_TRACE("decoder");
    ExpectNoThumbnailNoColourContexts(decoder.Get());
  }
  {
    SCOPED_TRACE("frame");
    ExpectNoThumbnailNoColourContexts(frame.Get());
  }
  IWICBitmapSource* preview = reinterpret_cast<IWICBitmapSource*>(decoder.Get());
  EXPECT_EQ(decoder->GetPreview(&preview), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  EXPECT_EQ(preview, nullptr);
}

}  // namespace
}  // namespace wic_test
