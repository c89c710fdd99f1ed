/*
 * Builds a PNG file in memory from rows already laid out as PNG stores them. The two public
 * functions check the sizes and describe the header in a Layout; Write prepares the row pointers
 * and text chunks, and WriteRows makes the libpng calls. The callbacks share one WriteContext:
 * encoded bytes go through it to Write's vector, and an error message comes back the same way,
 * after which the partial file is dropped.
 */
#include "tools/mki/png_writer.h"

#include <png.h>

#include <cstdio>

namespace mki_tool {
namespace {

// libpng reports errors by longjmp; the message is kept here first. The
// function that sets the jump point holds no object with a destructor of
// its own between setjmp and its end, so jumping out of libpng skips nothing.
struct WriteContext {
  char message[256];
  std::vector<uint8_t>* output;
};

// libpng requires that its error handler never returns, so this one jumps back to the setjmp in
// WriteRows. A long message is cut to 255 characters.
void OnError(png_structp png, png_const_charp message) {
  auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
  context->output->insert(context->output->end(), data, data + size);
}

// With a null flush function libpng would use its default, which treats the I/O pointer as a FILE.
void FlushNothing(png_structp) {}

// What differs between the two kinds of PNG: the header and the palette.
struct Layout {
  uint32_t width;
  uint32_t height;
  int bit_depth;
  int colour_type;
  const png_color* palette;  // 16 entries, or null
};

bool WriteRows(WriteContext* context, const Layout& layout, png_bytepp rows, png_text* texts,
               int text_count) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, context, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(context->message, sizeof context->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // An error in a later libpng call comes back to this test. `png` and `info` are set before
  // setjmp and not changed by the calls that can jump, so both are still valid for the cleanup.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (context->message[0] == '\0') {
      std::snprintf(context->message, sizeof context->message, "out of memory");
    }
    return false;
  }
  png_set_write_fn(png, context, AppendBytes, FlushNothing);
  // The header comes first because libpng checks the palette against its colour type;
  // png_write_info then writes the palette, so it must be set by then.
  png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout.palette != nullptr) png_set_PLTE(png, info, layout.palette, 16);
  if (text_count > 0) png_set_text(png, info, texts, text_count);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::vector<uint8_t> Write(const Layout& layout, const uint8_t* pixels, size_t row_bytes,
                           const std::vector<PngText>& texts, std::string* error) {
  std::vector<png_bytep> rows(layout.height);
  for (uint32_t y = 0; y < layout.height; ++y) {
    // Points into the caller's pixels without copying them; the cast is needed only because
    // libpng's row type is not const.
    rows[y] = const_cast<png_bytep>(pixels + y * row_bytes);
  }
  std::vector<png_text> chunks(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    chunks[i] = png_text{};
    chunks[i].compression = texts[i].utf8 ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<png_charp>(texts[i].keyword.c_str());
    chunks[i].text = const_cast<png_charp>(texts[i].text.c_str());
    if (texts[i].utf8) {
      chunks[i].itxt_length = texts[i].text.size();
      chunks[i].lang = const_cast<png_charp>("");
      chunks[i].lang_key = const_cast<png_charp>("");
    } else {
      chunks[i].text_length = texts[i].text.size();
    }
  }
  std::vector<uint8_t> file;
  // Zeroed so that an empty message tells WriteRows that libpng reported nothing.
  WriteContext context = {};
  context.output = &file;
  if (!WriteRows(&context, layout, rows.data(), chunks.data(), static_cast<int>(chunks.size()))) {
    *error = std::string("cannot make the PNG: ") + context.message;
    return {};
  }
  return file;
}

}  // namespace

std::vector<uint8_t> WritePalettePng(const PackedPicture& picture,
                                     const std::vector<PngText>& texts, std::string* error) {
  // Two pixels share a byte and an odd last pixel takes a whole one: width 5 gives 3 bytes.
  const size_t row_bytes = (size_t{picture.width} + 1) / 2;
  // Zero sizes need their own test, since empty rows would match them; the length test keeps
  // libpng from reading past the pixels.
  if (picture.width == 0 || picture.height == 0 || picture.rows.size() != row_bytes * picture.height) {
    *error = "the picture's rows do not match its size";
    return {};
  }
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    palette[i] = png_color{picture.palette[i].red, picture.palette[i].green,
                           picture.palette[i].blue};
  }
  const Layout layout = {picture.width, picture.height, 4, PNG_COLOR_TYPE_PALETTE, palette};
  return Write(layout, picture.rows.data(), row_bytes, texts, error);
}

std::vector<uint8_t> WriteRgbPng(const RgbPicture& picture, const std::vector<PngText>& texts,
                                 std::string* error) {
  // Three bytes a pixel with no padding between rows: width 5 gives 15.
  const size_t row_bytes = size_t{picture.width} * 3;
  if (picture.width == 0 || picture.height == 0 || picture.rgb.size() != row_bytes * picture.height) {
    *error = "the picture's rows do not match its size";
    return {};
  }
  const Layout layout = {picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, nullptr};
  return Write(layout, picture.rgb.data(), row_bytes, texts, error);
}

}  // namespace mki_tool
