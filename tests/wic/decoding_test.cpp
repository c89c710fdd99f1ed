// Every sample and fixture through WIC's own factory, opened three ways,
// against its committed golden picture: the native 4-bit frame
// with its palette, the same through WIC's converter to 32-bit BGRA, the
// resolution and the header text.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/wic/wic_test_support.h"

namespace wic_test {
namespace {

// What each picture's header text reads (Shift_JIS in the files).
const std::map<std::string, std::wstring> kTexts = {
    {"astronaut", L"宇宙飛行士 NASA"},
    {"chelsea_cat", L"猫のチェルシー"},
    {"coffee", L"コーヒー"},
    {"interference_rings", L"interference rings"},
    {"lake_at_sunset", L"lake at sunset"},
    {"rocket_launch", L"ロケット打ち上げ"},
    {"allflags", L"every flag set"},
    {"flat", L"flat"},
    {"gradient_a", L"gradient A"},
    {"pattern_b", L"pattern B"},
};

enum class Opening { kFileNamedMki, kFileWithoutExtension, kMemoryStream };

// The text goes into SCOPED_TRACE, so a failure deep in the loop names the picture and the
// opening. The return after the switch is reached only by a value outside the enum.
const char* NameOf(Opening opening) {
  switch (opening) {
    case Opening::kFileNamedMki: return "file named .mki";
    case Opening::kFileWithoutExtension: return "file without extension";
    case Opening::kMemoryStream: return "memory stream";
  }
  return "?";
}

// The memory stream uses only bytes, the two file openings only path, so the caller passes both
// whichever way it asks for.
HRESULT Open(Opening opening, const std::string& path, const Bytes& bytes,
             ComPtr<IWICBitmapDecoder>* decoder) {
  if (opening == Opening::kMemoryStream) return DecoderFromBytes(bytes, decoder);
  std::wstring name = Widen(path);
  // BaseName drops the extension, as its use as a key of kTexts shows: rocket_launch.mki is copied
  // to a scratch file named rocket_launch, and WIC has only the content to know it by. FALSE lets
  // the copy replace one left by an earlier run.
  if (opening == Opening::kFileWithoutExtension) {
    name = ScratchPath(Widen(BaseName(path)));
    if (!CopyFileW(Widen(path).c_str(), name.c_str(), FALSE)) return E_FAIL;
  }
  return Factory()->CreateDecoderFromFilename(name.c_str(), nullptr, GENERIC_READ,
                                              WICDecodeMetadataCacheOnDemand,
                                              decoder->ReleaseAndGetAddressOf());
}

// A WIC palette holds at most 256 colours, so the buffer is large enough for any frame. GetColors
// reports how many there are, and the vector is cut to that, so that comparing it with the golden
// palette checks the number of colours too.
std::vector<WICColor> PaletteOf(IWICBitmapSource* frame) {
  ComPtr<IWICPalette> palette;
  EXPECT_EQ(Factory()->CreatePalette(&palette), S_OK);
  EXPECT_EQ(frame->CopyPalette(palette.Get()), S_OK);
  std::vector<WICColor> colors(256, 0);
  UINT count = 0;
  EXPECT_EQ(palette->GetColors(static_cast<UINT>(colors.size()), colors.data(), &count), S_OK);
  colors.resize(count);
  return colors;
}

// Failures come back as texts in brackets, which no entry of kTexts equals, so the caller's
// comparison fails and shows which step went wrong.
std::wstring TextOf(IWICBitmapFrameDecode* frame) {
  ComPtr<IWICMetadataQueryReader> reader;
  EXPECT_EQ(frame->GetMetadataQueryReader(&reader), S_OK);
  if (!reader) return L"(no reader)";
  PROPVARIANT value;
  PropVariantInit(&value);
  std::wstring text = L"(no /Text)";
  // The type is checked before pwszVal is read, as a PROPVARIANT is a union. The string is copied
  // here because PropVariantClear below frees it.
  if (reader->GetMetadataByName(L"/Text", &value) == S_OK && value.vt == VT_LPWSTR) {
    text = value.pwszVal;
  }
  PropVariantClear(&value);
  return text;
}

TEST(Decoding, EveryPictureEveryOpeningGivesTheGoldenPixels) {
  const std::vector<std::string> pictures = AllPictures();
  ASSERT_EQ(pictures.size(), 10u) << "the four fixtures and six samples";
  int double_width = 0;
  for (const std::string& path : pictures) {
    const Bytes bytes = ReadBytes(path);
    const Expected expected = GoldenDecode(path);
    if (expected.double_width) ++double_width;
    for (Opening opening :
         {Opening::kFileNamedMki, Opening::kFileWithoutExtension, Opening::kMemoryStream}) {
      SCOPED_TRACE(path + ", " + NameOf(opening));
      ComPtr<IWICBitmapDecoder> decoder;
      ASSERT_EQ(Open(opening, path, bytes, &decoder), S_OK);
      GUID container = {};
      EXPECT_EQ(decoder->GetContainerFormat(&container), S_OK);
      EXPECT_EQ(container, kContainerFormatMaki);
      UINT frames = 0;
      EXPECT_EQ(decoder->GetFrameCount(&frames), S_OK);
      EXPECT_EQ(frames, 1u);

      ComPtr<IWICBitmapFrameDecode> frame;
      ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
      UINT width = 0, height = 0;
      EXPECT_EQ(frame->GetSize(&width, &height), S_OK);
      EXPECT_EQ(width, 640u);
      EXPECT_EQ(height, 400u);
      WICPixelFormatGUID format = {};
      EXPECT_EQ(frame->GetPixelFormat(&format), S_OK);
      EXPECT_EQ(format, GUID_WICPixelFormat4bppIndexed);
      EXPECT_EQ(PaletteOf(frame.Get()), expected.palette);
      Bytes packed;
      EXPECT_EQ(CopyAll(frame.Get(), 4, &packed), S_OK);
      EXPECT_TRUE(packed == expected.packed4) << "4-bit pixels differ";

      ComPtr<IWICBitmapSource> bgra;
      ASSERT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), &bgra), S_OK);
      Bytes converted;
      EXPECT_EQ(CopyAll(bgra.Get(), 32, &converted), S_OK);
      EXPECT_TRUE(converted == expected.bgra8) << "32-bit BGRA pixels differ";

      // Double-width pixels are twice as wide as tall: half as many to
      // an inch across as down, so the picture shows 640 x 200.
      double dpi_x = 0, dpi_y = 0;
      EXPECT_EQ(frame->GetResolution(&dpi_x, &dpi_y), S_OK);
      EXPECT_EQ(dpi_x, 96.0);
      EXPECT_EQ(dpi_y, expected.double_width ? 192.0 : 96.0);
      EXPECT_EQ(TextOf(frame.Get()), kTexts.at(BaseName(path)));
    }
  }
  EXPECT_EQ(double_width, 1) << "pattern_b.mki has the density bit; the others not";
}

TEST(Decoding, MetadataNamesAndLocation) {
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(DecoderFromBytes(ReadBytes(TheRun().samples_dir + "/coffee.mki"), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  ComPtr<IWICMetadataQueryReader> reader;
  ASSERT_EQ(frame->GetMetadataQueryReader(&reader), S_OK);
  GUID container = {};
  EXPECT_EQ(reader->GetContainerFormat(&container), S_OK);
  EXPECT_EQ(container, kContainerFormatMaki);
  // The location fits a buffer of exactly its length, terminator counted;
  // one less is refused and the length told.
  for (const UINT room : {8u, 2u, 1u, 0u}) {
    SCOPED_TRACE(room);
    wchar_t location[8] = {L'x', L'x', L'x'};
    UINT length = 0;
    EXPECT_EQ(reader->GetLocation(room, location, &length),
              room >= 2 ? S_OK : WINCODEC_ERR_INSUFFICIENTBUFFER);
    EXPECT_EQ(length, 2u);
    if (room >= 2) {
      EXPECT_STREQ(location, L"/");
    }
  }
  UINT needed = 0;
  EXPECT_EQ(reader->GetLocation(0, nullptr, &needed), S_OK);
  EXPECT_EQ(needed, 2u);
  // Query names are matched in any letter case, as WIC's own readers do.
  for (const wchar_t* query : {L"/Text", L"/text", L"/TEXT", L"/tExT"}) {
    SCOPED_TRACE(query);
    PROPVARIANT value;
    PropVariantInit(&value);
    ASSERT_EQ(reader->GetMetadataByName(query, &value), S_OK);
    ASSERT_EQ(value.vt, VT_LPWSTR);
    EXPECT_EQ(std::wstring(value.pwszVal), kTexts.at("coffee"));
    PropVariantClear(&value);
    EXPECT_EQ(reader->GetMetadataByName(query, nullptr), S_OK);
  }
  EXPECT_EQ(reader->GetMetadataByName(L"/Other", nullptr), WINCODEC_ERR_PROPERTYNOTFOUND);
  EXPECT_EQ(reader->GetMetadataByName(L"/Tex", nullptr), WINCODEC_ERR_PROPERTYNOTFOUND);

  ComPtr<IEnumString> names;
  ASSERT_EQ(reader->GetEnumerator(&names), S_OK);
  LPOLESTR name = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(names->Next(1, &name, &fetched), S_OK);
  EXPECT_STREQ(name, L"/Text");
  CoTaskMemFree(name);
  EXPECT_EQ(names->Next(1, &name, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // One name at a time needs no count back; more than one does.
  ASSERT_EQ(names->Reset(), S_OK);
  name = nullptr;
  ASSERT_EQ(names->Next(1, &name, nullptr), S_OK);
  EXPECT_STREQ(name, L"/Text");
  CoTaskMemFree(name);
  LPOLESTR two[2] = {};
  ASSERT_EQ(names->Reset(), S_OK);
  EXPECT_EQ(names->Next(2, two, nullptr), E_INVALIDARG);
  // Skipping exactly the names left is whole; one more is not, and stops at
  // the end.
  ASSERT_EQ(names->Reset(), S_OK);
  EXPECT_EQ(names->Skip(1), S_OK);
  EXPECT_EQ(names->Next(1, &name, &fetched), S_FALSE);
  EXPECT_EQ(names->Skip(0), S_OK);
  EXPECT_EQ(names->Skip(1), S_FALSE);
  ASSERT_EQ(names->Reset(), S_OK);
  EXPECT_EQ(names->Skip(2), S_FALSE);
  EXPECT_EQ(names->Next(1, &name, &fetched), S_FALSE);
  // A copy goes on from where its original is, at the start or past the
  // one name, and walks on its own.
  ASSERT_EQ(names->Reset(), S_OK);
  ComPtr<IEnumString> copy;
  ASSERT_EQ(names->Clone(&copy), S_OK);
  ASSERT_EQ(copy->Next(1, &name, &fetched), S_OK);
  EXPECT_STREQ(name, L"/Text");
  CoTaskMemFree(name);
  ASSERT_EQ(names->Skip(1), S_OK);
  ComPtr<IEnumString> late_copy;
  ASSERT_EQ(names->Clone(&late_copy), S_OK);
  fetched = 7;
  EXPECT_EQ(late_copy->Next(1, &name, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  ASSERT_EQ(late_copy->Reset(), S_OK);
  ASSERT_EQ(late_copy->Next(1, &name, &fetched), S_OK);
  EXPECT_STREQ(name, L"/Text");
  CoTaskMemFree(name);
  EXPECT_EQ(names->Next(1, &name, &fetched), S_FALSE);
}

// Bytes with no Shift_JIS character read as U+FFFD, as in every other
// door, not as the system code page's default character. A header without
// text has no /Text to ask for or to list.
TEST(Decoding, HeaderTexts) {
  const struct Case {
    const char* what;
    std::string stored;  // from the text's first byte, its terminator included
    const wchar_t* text;
  } cases[] = {
      {"bytes with no character", std::string("ab\xFF\x82\xA0\xA0\x82\0", 8),
       L"ab\uFFFD\u3042\uFFFD\uFFFD"},
      {"no text", std::string(1, '\0'), L"(no /Text)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = ReadBytes(TheRun().fixtures_dir + "/flat.mki");
    std::copy(c.stored.begin(), c.stored.end(), bytes.begin() + 8);
    ComPtr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(DecoderFromBytes(bytes, &decoder), S_OK);
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    EXPECT_EQ(TextOf(frame.Get()), c.text);

    ComPtr<IWICMetadataQueryReader> reader;
    ASSERT_EQ(frame->GetMetadataQueryReader(&reader), S_OK);
    ComPtr<IEnumString> names;
    ASSERT_EQ(reader->GetEnumerator(&names), S_OK);
    std::vector<std::wstring> listed;
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    while (names->Next(1, &name, &fetched) == S_OK) {
      listed.push_back(name);
      CoTaskMemFree(name);
    }
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(listed, c.stored.size() > 1 ? std::vector<std::wstring>{L"/Text"}
                                          : std::vector<std::wstring>{});
  }
}

// Registered as Both: decoders made on many threads at once, and one frame
// copied from all of them, give the same pixels.
TEST(Decoding, ManyThreadsAtOnce) {
  const std::string path = TheRun().samples_dir + "/chelsea_cat.mki";
  const Bytes bytes = ReadBytes(path);
  const Expected expected = GoldenDecode(path);
  ComPtr<IWICBitmapDecoder> shared_decoder;
  ASSERT_EQ(DecoderFromBytes(bytes, &shared_decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> shared_frame;
  ASSERT_EQ(shared_decoder->GetFrame(0, &shared_frame), S_OK);

  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  // The threads only count, since an ASSERT in the lambda would leave that thread's function and
  // not the test.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread must enter COM before it makes objects. The pointers live inside the round's
      // scope, so they are released before CoUninitialize.
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (int round = 0; round < kRounds; ++round) {
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        Bytes own, shared;
        // The chain stops at the first failure, so a round adds at most one to the count. The last
        // two conditions read the frame all threads share, with no marshalling between them.
        if (DecoderFromBytes(bytes, &decoder) != S_OK || decoder->GetFrame(0, &frame) != S_OK ||
            CopyAll(frame.Get(), 4, &own) != S_OK || own != expected.packed4 ||
            CopyAll(shared_frame.Get(), 4, &shared) != S_OK || shared != expected.packed4) {
          ++wrong;
        }
      }
      CoUninitialize();
    });
  }
  // The lambdas hold the test's locals by reference, so every thread must end before the count is
  // read and those locals go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace wic_test
