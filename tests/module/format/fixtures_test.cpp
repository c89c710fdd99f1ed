// The committed fixtures and samples: still what the writer makes of their
// drawings, decoded back to those drawings, refused when cut short, and
// decoded to the checksums pinned in tests/fixtures/golden_dibs.txt.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/maki_format.h"
#include "platform/stand_in/hooks.h"
#include "tests/common/dib_checksum.h"
#include "tests/common/temp_files.h"
#include "tests/module/format/decode_helpers.h"
#include "tests/maki/drawn_pictures.h"

namespace {

using decode_helpers::Decode;
using decode_helpers::Decoded;
using decode_helpers::FirstDifference;
using decode_helpers::PackedPairs;

// Neither directory needs a trailing separator, because each path below is built by adding its own
// "/" before the file name.
const std::string kFixtures = MKI_FIXTURES_DIR;
const std::string kSamples = MKI_SAMPLES_DIR;

// Pairs a file on disk with the drawing it was made from, so a test can redraw the expected
// picture with named.draw() and compare it with what the file holds.
struct Committed {
  std::string path;
  drawn::Named named;
};

// Joins both sets for the tests that treat them alike. The cut test needs the fixtures alone and
// calls drawn::FixturePictures() itself.
std::vector<Committed> CommittedPictures() {
  std::vector<Committed> all;
  for (const drawn::Named& named : drawn::FixturePictures()) {
    all.push_back({kFixtures + "/" + named.file_name, named});
  }
  for (const drawn::Named& named : drawn::SamplePictures()) {
    all.push_back({kSamples + "/" + named.file_name, named});
  }
  return all;
}

// A changed writer or drawing shows here first: rerun make_pictures.
TEST(MakiCommittedFiles, EqualWhatTheWriterMakesOfTheirDrawings) {
  for (const Committed& c : CommittedPictures()) {
    SCOPED_TRACE(c.path);
    // The file is checked by encoding its drawing afresh. An assertion that fails in this loop
    // ends the whole test, so the files after it are not looked at in that run.
    const drawn::Encoded written = drawn::Encode(c.named.draw());
    ASSERT_TRUE(written.ok()) << maki_status_message(written.status);
    const std::vector<uint8_t> file = test_files::ReadFile(c.path);
    // An empty result counts as a missing file. Without this check, an absent file would be
    // reported as stale by the comparison below.
    ASSERT_FALSE(file.empty()) << "missing";
    // Comparing inside EXPECT_TRUE keeps a failure down to the message, where EXPECT_EQ would also
    // print bytes of both vectors.
    EXPECT_TRUE(file == written.file) << "stale: rerun make_pictures";
  }
  // embedded100.bin must be the junk followed by the committed gradient_a.mki, not by a fresh
  // encoding. Changing gradient_a.mki alone therefore fails here until the embedded copy is made
  // again.
  std::vector<uint8_t> embedded = drawn::EmbeddingJunk();
  const std::vector<uint8_t> gradient = test_files::ReadFile(kFixtures + "/gradient_a.mki");
  embedded.insert(embedded.end(), gradient.begin(), gradient.end());
  EXPECT_TRUE(test_files::ReadFile(kFixtures + "/embedded100.bin") == embedded);
}

TEST(MakiCommittedFiles, DecodeToTheirDrawings) {
  for (const Committed& c : CommittedPictures()) {
    SCOPED_TRACE(c.path);
    const drawn::Picture picture = c.named.draw();
    const Decoded decoded = Decode(test_files::ReadFile(c.path));
    ASSERT_EQ(decoded.result, kSuccess);
    // FirstDifference answers with text that is empty when the pairs agree, so a failure shows
    // what it found instead of a bare false.
    EXPECT_EQ(FirstDifference(decoded.pairs, PackedPairs(picture)), "");
    // The channels are compared by field name, so the two colour types may store them in different
    // orders.
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(decoded.colours[i].rgbRed, picture.palette[i].red) << "colour " << i;
      EXPECT_EQ(decoded.colours[i].rgbGreen, picture.palette[i].green) << "colour " << i;
      EXPECT_EQ(decoded.colours[i].rgbBlue, picture.palette[i].blue) << "colour " << i;
    }
  }
}

TEST(MakiCommittedFiles, SizesOfTheExtremes) {
  // A file's flag_b bytes begin at 1096, as the cut test below also assumes. flat.mki ends right
  // there, while allflags.mki has 145096 - 1096 = 144000 bytes beyond that point.
  EXPECT_EQ(test_files::ReadFile(kFixtures + "/flat.mki").size(), 1096u);
  EXPECT_EQ(test_files::ReadFile(kFixtures + "/allflags.mki").size(), 145096u);
}

TEST(MakiCommittedFiles, EmbeddedPictureStartsAtByte100) {
  const std::vector<uint8_t> embedded = test_files::ReadFile(kFixtures + "/embedded100.bin");
  // Guards begin() + 100 below, which would be undefined on a shorter file.
  ASSERT_GT(embedded.size(), 100u);
  // Decoding expects the picture at the first byte and does not search for one, so the caller has
  // to skip the junk itself.
  EXPECT_EQ(Decode(embedded).result, kNotMakiPicture);
  const Decoded decoded =
      Decode(std::vector<uint8_t>(embedded.begin() + 100, embedded.end()));
  ASSERT_EQ(decoded.result, kSuccess);
  EXPECT_EQ(FirstDifference(decoded.pairs, PackedPairs(drawn::Gradient())), "");
}

TEST(MakiCommittedFiles, PictureInformation) {
  struct Want {
    const char* file;
    const char* text;
    LONG height;
  };
  // pattern_b.mki is the one reported with 200 rows. The picture information tests expect 400 /
  // x_density, so 200 goes with a density of 2.
  for (const Want& want : {Want{"gradient_a.mki", "gradient A", 400},
                           Want{"pattern_b.mki", "pattern B", 200},
                           Want{"flat.mki", "flat", 400}}) {
    SCOPED_TRACE(want.file);
    const std::vector<uint8_t> file = test_files::ReadFile(kFixtures + "/" + want.file);
    PictureInfo info = {};
    Maki maki;
    ASSERT_EQ(maki.GetPictureInfo(ByteSpan{file.data(), file.size()}, &info), kSuccess);
    EXPECT_EQ(info.height, want.height);
    ASSERT_NE(info.hInfo, nullptr);
    // The text block is a movable-style handle that the caller owns: lock it to get a pointer,
    // stop using the pointer after the unlock, then free the handle.
    const char* text = static_cast<const char*>(GlobalLock(info.hInfo));
    EXPECT_STREQ(text, want.text);
    GlobalUnlock(info.hInfo);
    GlobalFree(info.hInfo);
  }
}

// Cuts at and around every region boundary of the drawn fixtures, and every
// prefix of the small one: all refused before anything is created.
TEST(MakiCommittedFiles, CutShortIsRefusedAndTrailingBytesIgnored) {
  for (const drawn::Named& named : drawn::FixturePictures()) {
    SCOPED_TRACE(named.file_name);
    std::vector<uint8_t> file = test_files::ReadFile(kFixtures + "/" + named.file_name);
    const maki::RegionSizes sizes = drawn::Measure(named.draw());
    // The cuts are computed from the drawing but made in the file, so they fall on the region
    // boundaries just when both agree on the size.
    ASSERT_EQ(file.size(), sizes.file_bytes);
    std::vector<size_t> cuts;
    if (file.size() <= 2048) {
      for (size_t size = 0; size < file.size(); ++size) cuts.push_back(size);
    } else {
      // The pixel stream follows flag_b, which starts at 1096. The cuts take the last byte before
      // a boundary and the boundary itself, such as 1095 and 1096, because an error of one in a
      // size check shows there.
      const size_t stream = 1096 + sizes.flag_b_bytes;
      cuts = {0, 6, 39, 40, 1095, 1096, stream - 1, stream, stream + sizes.pixel_stream_bytes / 2,
              file.size() - 1};
    }
    stand_in::ResetCounters();
    for (size_t size : cuts) {
      if (size >= file.size()) continue;  // flat.mki has no flag_b or stream
      const Decoded decoded = Decode(file, nullptr, 0, size);
      EXPECT_EQ(decoded.result, kNotMakiPicture) << "size " << size;
      EXPECT_TRUE(decoded.fresh) << "size " << size;
    }
    // This has to be read before the whole file is decoded below, since a successful decode
    // allocates blocks and would raise the count.
    EXPECT_EQ(stand_in::ReadCounters().global_allocations, 0);

    const Decoded whole = Decode(file);
    ASSERT_EQ(whole.result, kSuccess);
    // The appended bytes are 0xFF rather than zero, so that reading them as flags or pixels would
    // be likely to change the result.
    file.insert(file.end(), 64, 0xFF);
    const Decoded longer = Decode(file);
    ASSERT_EQ(longer.result, kSuccess);
    EXPECT_EQ(FirstDifference(longer.pairs, whole.pairs), "");
  }
}

// The golden file belongs to the Wine host test, which decodes the same
// fixtures through the plug-in; the stand-in build must give the same blocks.
TEST(MakiGoldenDibs, NativeDecodeMatchesTheGoldenChecksums) {
  const std::string golden = kFixtures + "/golden_dibs.txt";
  std::vector<dib_checksum::GoldenDib> dibs;
  std::string error;
  ASSERT_TRUE(dib_checksum::ReadGoldenFile(golden, &dibs, &error)) << error;
  // With no entries the loop would check nothing and the test would still pass.
  ASSERT_FALSE(dibs.empty());
  for (const dib_checksum::GoldenDib& want : dibs) {
    SCOPED_TRACE(want.file_name);
    std::vector<uint8_t> file = test_files::ReadFile(kFixtures + "/" + want.file_name);
    ASSERT_FALSE(file.empty()) << "missing fixture";
    const size_t offset = dib_checksum::PictureOffset(want.file_name);
    ASSERT_LT(offset, file.size());
    // GetPicture reads from the first byte of its span, so whatever lies before the picture is
    // dropped first.
    file.erase(file.begin(), file.begin() + offset);
    DibBuffer buffer = {};
    Maki maki;
    ASSERT_EQ(maki.GetPicture(ByteSpan{file.data(), file.size()}, &buffer, nullptr, 0), kSuccess);
    // Each sum covers the block's full GlobalSize. Both must be taken before Unlock, because the
    // header and pixel pointers hold good only while the blocks are locked. The handles stay with
    // the caller, which frees them afterwards.
    const dib_checksum::BlockSum header =
        dib_checksum::SumBlock(buffer.header, GlobalSize(buffer.header_handle));
    const dib_checksum::BlockSum pixels =
        dib_checksum::SumBlock(buffer.pixels, GlobalSize(buffer.pixel_handle));
    buffer.Unlock();
    GlobalFree(buffer.header_handle);
    GlobalFree(buffer.pixel_handle);
    EXPECT_TRUE(header == want.header) << "header: have " << dib_checksum::Describe(header)
                                       << ", want " << dib_checksum::Describe(want.header);
    EXPECT_TRUE(pixels == want.pixels) << "pixels: have " << dib_checksum::Describe(pixels)
                                       << ", want " << dib_checksum::Describe(want.pixels);
  }
}

}  // namespace
