/*
 * Turns a 16-colour picture into the bytes of a palette PNG, and a PNG's bytes back into colour
 * indexes or RGB, both in memory through libpng. Either way a PngContext goes to libpng as its
 * error and I/O pointer, so the callbacks find the byte vector there and leave their message
 * there. Reading goes over the file twice: once for the size, then, with the size checked and the
 * rows allocated, for the pixels. The outer functions own the vectors; the inner ones create
 * libpng's structs and free them on success and failure alike.
 */
#include "tools/mki/png_files.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace mki_tool {
namespace {

// 67,108,864 pixels, so the four-byte samples of one picture take at most 256 MiB. 8192 x 8192
// just passes.
constexpr size_t kMaxPixels = size_t{1} << 26;

// libpng reports errors by longjmp; the message is kept here first. The
// functions that set a jump point hold no object with a destructor of its own
// between setjmp and the end, so jumping out of libpng skips nothing.
struct PngContext {
  // Starts zeroed; if still empty after a failure, the info struct could not be made, which is
  // reported as out of memory.
  char message[256];
  std::vector<uint8_t>* output;  // writing
  const std::vector<uint8_t>* input;  // reading
  // Never past the input's size, which ReadBytes relies on when it subtracts.
  size_t read_position;
};

// libpng requires that an error handler does not return, hence the jump, which lands at the setjmp
// of WriteRows or ReadImage.
void OnPngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped, so a file that only causes warnings still reads.
void OnPngWarning(png_structp, png_const_charp) {}

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  context->output->insert(context->output->end(), data, data + size);
}

void FlushNothing(png_structp) {}

void ReadBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  // Compares what is left instead of adding position and size, which could overflow: with 100
  // bytes and position 90, a request for 12 fails since 10 < 12.
  if (context->input->size() - context->read_position < size) {
    png_error(png, "the file ends early");
  }
  std::memcpy(data, context->input->data() + context->read_position, size);
  context->read_position += size;
}

bool WriteRows(PngContext* context, const PackedPicture& picture, png_bytepp rows) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, context, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(context->message, sizeof context->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Reached a second time, with setjmp nonzero, when libpng fails. Both pointers were set before
  // it and are not changed after, so they still hold their values here. A null info skips setjmp
  // altogether.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (context->message[0] == '\0') {
      std::snprintf(context->message, sizeof context->message, "out of memory");
    }
    return false;
  }
  png_set_write_fn(png, context, AppendBytes, FlushNothing);
  // Depth 4 matches the packed rows, so they go to libpng as they are, with no packing step.
  png_set_IHDR(png, info, picture.width, picture.height, 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    palette[i].red = picture.palette[i].red;
    palette[i].green = picture.palette[i].green;
    palette[i].blue = picture.palette[i].blue;
  }
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Reads the header and, unless header_only, the pixels into `image`, whose
// vectors are sized before any jump point can be reached.
bool ReadImage(PngContext* context, bool header_only, LoadedPng* image,
               std::vector<png_bytep>* row_pointers) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, context, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(context->message, sizeof context->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (context->message[0] == '\0') {
      std::snprintf(context->message, sizeof context->message, "out of memory");
    }
    return false;
  }
  // Reading starts at the signature, which libpng checks again itself, so it need not be told of
  // bytes already consumed.
  png_set_read_fn(png, context, ReadBytes);
  png_read_info(png, info);
  image->width = png_get_image_width(png, info);
  image->height = png_get_image_height(png, info);
  if (header_only) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }

  const int colour_type = png_get_color_type(png, info);
  png_colorp plte = nullptr;
  int plte_entries = 0;
  png_bytep transparency = nullptr;
  int transparent_entries = 0;
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_get_PLTE(png, info, &plte, &plte_entries);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_get_tRNS(png, info, &transparency, &transparent_entries, nullptr);
    }
  }
  // A tRNS chunk may be shorter than the palette; entries it leaves out are opaque, so only those
  // present are tested, and no tRNS at all counts as opaque.
  bool opaque = true;
  for (int i = 0; i < transparent_entries; ++i) opaque = opaque && transparency[i] == 0xFF;
  image->indexed = colour_type == PNG_COLOR_TYPE_PALETTE && plte_entries <= 16 && opaque;

  if (image->indexed) {
    for (int i = 0; i < plte_entries; ++i) {
      image->palette.push_back(Colour{plte[i].red, plte[i].green, plte[i].blue});
    }
    png_set_packing(png);  // one byte an index
  } else {
    png_set_expand(png);   // palette and low-depth grey to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    // Gives pixels without alpha a fourth byte of 255, so this form has four bytes a pixel
    // whatever the colour type.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Has to come before png_read_update_info; png_read_image then merges the passes of an
  // interlaced file into whole rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  const size_t wanted = image->indexed ? image->width : size_t{image->width} * 4;
  // Keeps libpng within the caller's rows, which are width * 4 bytes apart: a width of 5 must give
  // 5 bytes for indexes or 20 for RGBA.
  if (row_bytes != wanted) png_error(png, "unexpected row layout");

  // The caller's vectors hold the rows; nothing here needs unwinding.
  png_read_image(png, row_pointers->data());
  // Reads on to the end chunk, so a file cut off after its pixels is still an error.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> WritePalettePng(const PackedPicture& picture, std::string* error) {
  // An odd width leaves half a byte over: 5 pixels take 3 bytes.
  const size_t row_bytes = (size_t{picture.width} + 1) / 2;
  if (picture.width == 0 || picture.height == 0 || picture.rows.size() != row_bytes * picture.height) {
    *error = "the picture's rows do not match its size";
    return {};
  }
  std::vector<uint8_t> file;
  std::vector<png_bytep> rows(picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    // The cast only satisfies libpng's non-const row type.
    rows[y] = const_cast<png_bytep>(picture.rows.data() + y * row_bytes);
  }
  PngContext context = {};
  context.output = &file;
  if (!WriteRows(&context, picture, rows.data())) {
    *error = std::string("cannot make the PNG: ") + context.message;
    return {};
  }
  return file;
}

LoadedPng ReadPng(const std::vector<uint8_t>& file, bool header_only) {
  LoadedPng image;
  // The length is tested first, so that png_sig_cmp has eight bytes to look at.
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
    image.error = "not a PNG file";
    return image;
  }
  PngContext context = {};
  context.input = &file;

  // First the header, to size the rows.
  LoadedPng header;
  // Can stay empty: a header-only read returns before it touches the row pointers.
  std::vector<png_bytep> no_rows;
  if (!ReadImage(&context, true, &header, &no_rows)) {
    image.error = std::string("not a readable PNG: ") + context.message;
    return image;
  }
  image.width = header.width;
  image.height = header.height;
  if (header_only) return image;

  // Then the pixels, into rows of four bytes a pixel (enough for either form).
  const size_t pixel_count = size_t{image.width} * image.height;
  if (pixel_count > kMaxPixels) {
    image.error = "the picture is too large to read";
    return image;
  }
  std::vector<uint8_t> samples(pixel_count * 4);
  std::vector<png_bytep> row_pointers(image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    row_pointers[y] = samples.data() + size_t{y} * image.width * 4;
  }
  // Puts the read position back to 0; without this the second pass would start in the middle of
  // the file.
  context = {};
  context.input = &file;
  LoadedPng read;
  if (!ReadImage(&context, false, &read, &row_pointers)) {
    image.error = std::string("not a readable PNG: ") + context.message;
    return image;
  }
  image.indexed = read.indexed;
  image.palette = read.palette;
  if (image.indexed) {
    image.indexes.resize(pixel_count);
    for (uint32_t y = 0; y < image.height; ++y) {
      // Indexes fill only the first quarter of each sample row, so the rows are copied one by one
      // to close the gaps.
      std::memcpy(image.indexes.data() + size_t{y} * image.width, row_pointers[y], image.width);
    }
    for (uint8_t index : image.indexes) {
      // A palette may have fewer entries than the pixel depth can name: with 10 entries, index 10
      // is already an error.
      if (index >= image.palette.size()) {
        image.error = "a pixel's colour index " + std::to_string(index) +
                      " is past the palette's " + std::to_string(image.palette.size()) + " entries";
        return image;
      }
    }
    return image;
  }
  image.pixels.resize(pixel_count);
  for (size_t i = 0; i < pixel_count; ++i) {
    const uint8_t* p = samples.data() + 4 * i;
    const unsigned alpha = p[3];
    // Over black: round(value * alpha / 255).
    auto over_black = [alpha](uint8_t value) {
      // Adding 127 rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101. Alpha 255 returns
      // the value unchanged, alpha 0 gives 0.
      return static_cast<uint8_t>((value * alpha + 127) / 255);
    };
    image.pixels[i] = Colour{over_black(p[0]), over_black(p[1]), over_black(p[2])};
  }
  return image;
}

}  // namespace mki_tool
