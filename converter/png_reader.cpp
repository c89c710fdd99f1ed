#include "converter/png_reader.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "converter/input_file.h"

namespace mki_tool {
namespace {

constexpr size_t kSignatureBytes = 8;
// The header chunk: length, type, 13 bytes of data and the CRC.
constexpr size_t kHeaderChunkBytes = 8 + 13 + 4;
constexpr size_t kMaxPixels = size_t{1} << 26;
constexpr uint32_t kMaxSide = 1 << 16;
// No chunk mki reads needs more: a palette is 768 bytes, a tRNS 256. Longer
// ones are refused as soon as their length is read (the pixel data's own
// chunks are judged by libpng against the picture's size).
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
constexpr png_uint_32 kMaxCachedChunks = 16;
// libpng takes each chunk in turn, however small: ten million empty ones
// would keep it busy for seconds. No picture needs a tenth as many.
constexpr uint32_t kMaxChunks = 100000;
constexpr char kTooManyChunks[] = "more than 100000 chunks";

// Counts the chunks in the bytes handed to libpng, by their lengths alone,
// so that a file of countless small chunks is refused early.
struct ChunkCounter {
  uint64_t position = 0;    // bytes seen
  uint64_t next_chunk = 0;  // where the next chunk starts
  uint8_t length[4] = {};
  size_t length_bytes = 0;  // of the next chunk's length, seen so far
  uint32_t chunks = 0;

  // False once there are too many.
  bool See(const uint8_t* data, size_t size) {
    while (size != 0) {
      if (position < next_chunk) {
        const uint64_t skipped = std::min<uint64_t>(size, next_chunk - position);
        position += skipped;
        data += skipped;
        size -= static_cast<size_t>(skipped);
        continue;
      }
      length[length_bytes++] = *data++;
      --size;
      ++position;
      if (length_bytes == 4) {
        const uint64_t bytes = uint64_t{length[0]} << 24 | uint64_t{length[1]} << 16 |
                               uint64_t{length[2]} << 8 | length[3];
        next_chunk = position + 4 + bytes + 4;  // the type, the data, the CRC
        length_bytes = 0;
        if (++chunks > kMaxChunks) return false;
      }
    }
    return true;
  }
};

// libpng reports errors by longjmp; the message is kept here first. The
// function that sets the jump point holds no object with a destructor of its
// own between setjmp and its end, so jumping out of libpng skips nothing.
struct ReadContext {
  char message[256];
  const PngByteSource* source;
  std::string read_error;
  // The header chunk, read before libpng starts, handed to it first.
  uint8_t header[kHeaderChunkBytes];
  size_t header_given;
  // Set once the rows are being read: a read after the last row is libpng
  // going on to the end of the compressed stream, which is not needed (and
  // may inflate to gigabytes), so it ends the reading with rows_complete.
  bool reading_rows;
  bool interlaced;
  uint32_t height;
  bool rows_complete;
  ChunkCounter* chunks;
};

// Every row is in: past the last row, or past the last pass.
bool AllRowsRead(png_structp png, const ReadContext& context) {
  return context.interlaced ? png_get_current_pass_number(png) >= 7
                            : png_get_current_row_number(png) >= context.height;
}

void OnError(png_structp png, png_const_charp message) {
  auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
  if (context->reading_rows && AllRowsRead(png, *context)) {
    context->rows_complete = true;
    png_error(png, "rows complete");
  }
  uint8_t* const start = data;
  const size_t wanted = size;
  const size_t from_header = std::min(size, kHeaderChunkBytes - context->header_given);
  std::memcpy(data, context->header + context->header_given, from_header);
  context->header_given += from_header;
  data += from_header;
  size -= from_header;
  if (size != 0 && !(*context->source)(data, size, &context->read_error)) {
    png_error(png, context->read_error.empty() ? "the file ends early" : context->read_error.c_str());
  }
  if (!context->chunks->See(start, wanted)) {
    png_error(png, kTooManyChunks);
  }
}

// Reads the picture into `image`, with rows in `samples` (four bytes a
// pixel, enough for either form) and `rows`; both are sized here, after the
// size check, and belong to the caller so that nothing needs unwinding.
bool ReadImage(ReadContext* context, LoadedPng* image, std::vector<uint8_t>* samples,
               std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, context, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(context->message, sizeof context->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (context->rows_complete) return true;
    if (context->message[0] == '\0') {
      std::snprintf(context->message, sizeof context->message, "out of memory");
    }
    return false;
  }
  png_set_read_fn(png, context, ReadBytes);
  png_set_sig_bytes(png, kSignatureBytes);
  // Limits for hostile files: no side, chunk or cache beyond what a picture
  // mki can use needs, and too long a chunk an error rather than a warning.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  png_set_benign_errors(png, 0);
  // Every ancillary chunk but tRNS is skipped as it is read, never kept:
  // mki uses none of them (text, colour profiles, gamma).
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  image->width = png_get_image_width(png, info);
  image->height = png_get_image_height(png, info);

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
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  context->interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  const size_t wanted = image->indexed ? image->width : size_t{image->width} * 4;
  if (row_bytes != wanted) png_error(png, "unexpected row layout");

  samples->resize(size_t{image->width} * image->height * 4);
  rows->resize(image->height);
  for (uint32_t y = 0; y < image->height; ++y) {
    (*rows)[y] = samples->data() + size_t{y} * image->width * 4;
  }
  context->height = image->height;
  context->reading_rows = true;
  png_read_image(png, rows->data());
  // The chunks after the pixels are not needed, and are not read.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// From the rows as read to the LoadedPng's own form.
void TakePixels(const std::vector<png_bytep>& rows, LoadedPng* image) {
  const size_t pixel_count = size_t{image->width} * image->height;
  if (image->indexed) {
    image->indexes.resize(pixel_count);
    for (uint32_t y = 0; y < image->height; ++y) {
      std::memcpy(image->indexes.data() + size_t{y} * image->width, rows[y], image->width);
    }
    for (uint8_t index : image->indexes) {
      if (index >= image->palette.size()) {
        image->error = "a pixel's colour index " + std::to_string(index) +
                       " is past the palette's " + std::to_string(image->palette.size()) +
                       " entries";
        return;
      }
    }
    return;
  }
  image->pixels.resize(pixel_count);
  for (uint32_t y = 0; y < image->height; ++y) {
    for (uint32_t x = 0; x < image->width; ++x) {
      const uint8_t* p = rows[y] + 4 * size_t{x};
      const unsigned alpha = p[3];
      // Over black: round(value * alpha / 255).
      auto over_black = [alpha](uint8_t value) {
        return static_cast<uint8_t>((value * alpha + 127) / 255);
      };
      image->pixels[size_t{y} * image->width + x] =
          Colour{over_black(p[0]), over_black(p[1]), over_black(p[2])};
    }
  }
}

}  // namespace

LoadedPng ReadPngStream(const PngByteSource& source, const PngSizeCheck& check) {
  LoadedPng image;
  uint8_t signature[kSignatureBytes];
  std::string why;
  if (!source(signature, sizeof signature, &why)) {
    image.error = why.empty() ? "not a PNG file" : why;
    return image;
  }
  if (png_sig_cmp(signature, 0, kSignatureBytes) != 0) {
    image.error = "not a PNG file";
    return image;
  }
  // The size from the header chunk, judged before libpng reads any other.
  ReadContext context = {};
  if (!source(context.header, sizeof context.header, &why)) {
    image.error = why.empty() ? "not a readable PNG: the file ends in its header" : why;
    return image;
  }
  if (std::memcmp(context.header, "\0\0\0\x0DIHDR", 8) != 0) {
    image.error = "not a readable PNG: it does not start with its header (IHDR)";
    return image;
  }
  const auto big_endian = [&](size_t at) {
    return uint32_t{context.header[at]} << 24 | uint32_t{context.header[at + 1]} << 16 |
           uint32_t{context.header[at + 2]} << 8 | context.header[at + 3];
  };
  const uint32_t width = big_endian(8);
  const uint32_t height = big_endian(12);
  image.error = check(width, height);
  if (image.error.empty() && (width > kMaxSide || height > kMaxSide ||
                              size_t{width} * height > kMaxPixels)) {
    image.error = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                  ", too large to read";
  }
  if (!image.error.empty()) {
    image.width = width;
    image.height = height;
    return image;
  }
  context.source = &source;
  ChunkCounter chunks;
  context.chunks = &chunks;
  std::vector<uint8_t> samples;
  std::vector<png_bytep> rows;
  if (!ReadImage(&context, &image, &samples, &rows)) {
    image.error = std::string("not a readable PNG: ") + context.message;
    return image;
  }
  TakePixels(rows, &image);
  return image;
}

LoadedPng ReadPngFile(int fd, const PngSizeCheck& check) {
  const PngByteSource source = [fd](uint8_t* data, size_t size, std::string* why) {
    size_t got = 0;
    while (got < size) {
      const ssize_t n = read(fd, data + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) *why = ReadFailure(errno);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  };
  return ReadPngStream(source, check);
}

LoadedPng ReadPng(const std::vector<uint8_t>& file, bool header_only) {
  size_t position = 0;
  const PngByteSource source = [&](uint8_t* data, size_t size, std::string*) {
    if (file.size() - position < size) return false;
    std::memcpy(data, file.data() + position, size);
    position += size;
    return true;
  };
  const PngSizeCheck check = [header_only](uint32_t, uint32_t) {
    return std::string(header_only ? "header only" : "");
  };
  LoadedPng image = ReadPngStream(source, check);
  if (header_only && image.error == "header only") image.error.clear();
  return image;
}

}  // namespace mki_tool
