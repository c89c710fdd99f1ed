/*
 * Reads a file's bytes into memory and has libmaki interpret them, either for the whole picture or
 * for the header alone. Both ways share the reading step and end in Explain, which turns the
 * library's status into mki's own status and message. Decoding needs the header first: it supplies
 * the palette and text and shows whether the picture is all there, and only then are the pixels
 * decoded.
 */
#include "converter/picture_decoding.h"

#include "maki/maki.h"
#include "converter/input_file.h"

namespace mki_tool {
namespace {

// The file's first bytes, as many as a picture can take, read once.
bool ReadPictureBytes(const std::string& path, std::vector<uint8_t>* bytes, uint64_t* file_bytes,
                      std::string* error) {
  // Size and error are taken whether or not anything was read, so a failed open and a failed read
  // come back the same way. An empty error is what counts as success.
  InputFile input(path);
  if (input.ok()) input.ReadUpTo(MAKI_MAX_PICTURE_BYTES, bytes);
  *file_bytes = input.size();
  *error = input.error();
  return error->empty();
}

// The status as mki reports it. The library tells a foreign file from a
// truncated one; an empty file gets its own words.
PictureStatus Explain(maki_status status, size_t size, std::string* error) {
  // Every case sets the message as well as the status, and success clears it, so no earlier text
  // is left beside kOk.
  switch (status) {
    case MAKI_OK:
      error->clear();
      return PictureStatus::kOk;
    case MAKI_NOT_MAKI:
      *error = size == 0 ? "not a MAKI v1 picture (the file is empty)" : "not a MAKI v1 picture";
      return PictureStatus::kNotMaki;
    case MAKI_TRUNCATED:
      *error = "truncated (the file ends before the picture does)";
      return PictureStatus::kTruncated;
    case MAKI_STOPPED:
      *error = "interrupted";
      return PictureStatus::kInterrupted;
    default:
      *error = maki_status_message(status);
      return PictureStatus::kFailed;
  }
}

// Progress callback for maki_decode: 1 asks it to stop, which comes back as MAKI_STOPPED and is
// reported as "interrupted". With a null flag it answers 0 each time, so the decode runs to its
// end.
int StopWhenAsked(int, int, void* data) {
  const auto* stop = static_cast<const std::atomic<bool>*>(data);
  return stop != nullptr && stop->load() ? 1 : 0;
}

}  // namespace

DecodeOutcome DecodeFile(const std::string& path, const std::atomic<bool>* stop) {
  DecodeOutcome outcome;
  std::vector<uint8_t> bytes;
  uint64_t file_bytes = 0;
  if (!ReadPictureBytes(path, &bytes, &file_bytes, &outcome.error)) {
    outcome.status = PictureStatus::kUnreadable;
    return outcome;
  }
  maki_info info = {};
  info.struct_size = sizeof info;
  maki_status status = maki_get_info(bytes.data(), bytes.size(), &info);
  // The header can be read from a file whose picture is cut short, so MAKI_OK is not enough.
  // Changing the status here skips the decode and gives the truncated message.
  if (status == MAKI_OK && !info.complete) status = MAKI_TRUNCATED;
  if (status == MAKI_OK) {
    PackedPicture& pixels = outcome.picture.pixels;
    pixels.width = MAKI_WIDTH;
    pixels.height = MAKI_HEIGHT;
    // Two pixels share a byte: 640 pixels take 320 bytes, and 400 such rows 128000.
    pixels.rows.resize(maki_row_bytes(MAKI_FORMAT_PACKED4) * MAKI_HEIGHT);
    maki_decode_options options = {};
    options.struct_size = sizeof options;
    options.format = MAKI_FORMAT_PACKED4;  // a 4-bit PNG's own rows
    options.row_order = MAKI_ROWS_TOP_DOWN;
    options.progress = StopWhenAsked;
    // The user data pointer is not const, hence the cast; StopWhenAsked only reads the flag
    // through it.
    options.progress_user_data = const_cast<std::atomic<bool>*>(stop);
    status = maki_decode(bytes.data(), bytes.size(), pixels.rows.data(), pixels.rows.size(),
                         &options);
    // The colours and the text come from the header read above, not from the decode, which fills
    // only the rows. They are copied even after a failed decode, as the reset below drops them
    // again.
    for (size_t i = 0; i < MAKI_COLORS; ++i) {
      pixels.palette[i] = Colour{info.palette[i][0], info.palette[i][1], info.palette[i][2]};
    }
    outcome.picture.text.assign(reinterpret_cast<const char*>(info.text), info.text_length);
  }
  outcome.status = Explain(status, bytes.size(), &outcome.error);
  // A stopped decode may have filled part of the rows, so the picture is emptied and callers get a
  // whole one or none.
  if (!outcome.ok()) outcome.picture = {};
  return outcome;
}

InfoOutcome ReadInfo(const std::string& path) {
  InfoOutcome result;
  std::vector<uint8_t> bytes;
  if (!ReadPictureBytes(path, &bytes, &result.file_bytes, &result.error)) {
    result.status = PictureStatus::kUnreadable;
    return result;
  }
  // Asked apart from the header, so a file cut off inside its header still shows as supported,
  // with has_record left false.
  result.supported = maki_probe(bytes.data(), bytes.size()) != 0;
  // Index 6 is the byte right after the six of "MAKI01"; a file of just those six leaves the
  // variant 0.
  if (result.supported && bytes.size() > 6) result.variant = static_cast<char>(bytes[6]);
  maki_info info = {};
  info.struct_size = sizeof info;
  maki_status status = maki_get_info(bytes.data(), bytes.size(), &info);
  if (status == MAKI_OK) {
    result.has_record = true;
    result.left = info.left;
    result.top = info.top;
    result.width = info.width;
    result.height = info.height;
    result.x_density = info.x_density;
    result.y_density = info.y_density;
    result.depth = info.depth;
    result.variant = info.variant;
    result.text.assign(info.text, info.text + info.text_length);
    result.picture_bytes = info.picture_bytes;
    // Changed only after the fields are copied, so a truncated picture still shows its record and
    // text.
    if (!info.complete) status = MAKI_TRUNCATED;
  }
  result.status = Explain(status, bytes.size(), &result.error);
  return result;
}

}  // namespace mki_tool
