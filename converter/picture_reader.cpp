#include "converter/picture_reader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "converter/gif_frames.h"
#include "converter/input_file.h"

namespace mki_tool {
namespace {

constexpr size_t kBlockBytes = 64 * 1024;
constexpr size_t kSniffBytes = 12;
// Enough for every header a loader judges from its first piece.
constexpr size_t kHeadBytes = 64;
// The longest BMP info header (BITMAPV5HEADER).
constexpr uint32_t kMaxBmpInfoBytes = 124;
constexpr char kAnimation[] = "is an animation; MAKI v1 holds one still picture";

std::string TooLarge(uint32_t width, uint32_t height) {
  return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
         ", more than the " + std::to_string(kMaxReadPixels) + " pixels mki reads";
}

std::string TooLargeFrame() {
  return "not a readable GIF: a frame of more than the " + std::to_string(kMaxReadPixels) +
         " pixels mki reads";
}

// The reader's bytes in blocks of kBlockBytes, handed out in the sizes
// libpng asks for (a few bytes at a time, often): one read() a block.
class BlockSource {
 public:
  BlockSource(const ByteReader& reader, std::vector<uint8_t> start)
      : reader_(reader), block_(std::move(start)) {}

  bool Fill(uint8_t* data, size_t size, std::string* why) {
    while (size != 0) {
      if (at_ == block_.size()) {
        if (ended_) return false;
        block_.resize(kBlockBytes);
        const ptrdiff_t got = reader_(block_.data(), block_.size(), why);
        if (got <= 0) {
          block_.clear();
          at_ = 0;
          ended_ = true;
          return false;
        }
        block_.resize(static_cast<size_t>(got));
        at_ = 0;
      }
      const size_t taken = std::min(size, block_.size() - at_);
      std::memcpy(data, block_.data() + at_, taken);
      at_ += taken;
      data += taken;
      size -= taken;
    }
    return true;
  }

 private:
  const ByteReader& reader_;
  std::vector<uint8_t> block_;
  size_t at_ = 0;
  bool ended_ = false;
};

const char* LoaderName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kJpeg: return "jpeg";
    case PictureFormat::kGif: return "gif";
    case PictureFormat::kBmp: return "bmp";
    case PictureFormat::kWebp: return "webp";
    case PictureFormat::kTiff: return "tiff";
    default: return nullptr;
  }
}

struct PixbufRead {
  PictureFormat format;
  const PngSizeCheck* check;
  std::string refusal;  // set by the size check: the read stops
  uint32_t width = 0;
  uint32_t height = 0;
};

// Called by the loader with the picture's size before it allocates pixels.
// A refusal sets the size to 0 x 0, which every loader takes as "do not
// load", and stops the feeding.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* read = static_cast<PixbufRead*>(data);
  if (width <= 0 || height <= 0) {
    read->refusal = "the picture has no pixels";
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  uint32_t w = static_cast<uint32_t>(width);
  uint32_t h = static_cast<uint32_t>(height);
  // A large photograph is decoded smaller by libjpeg itself, by the
  // smallest of its factors that brings it within the cap.
  if (read->format == PictureFormat::kJpeg) {
    for (uint32_t factor = 2; factor <= 8 && uint64_t{w} * h > kMaxReadPixels; factor *= 2) {
      w = std::max<uint32_t>(1, static_cast<uint32_t>(width) / factor);
      h = std::max<uint32_t>(1, static_cast<uint32_t>(height) / factor);
    }
  }
  read->width = w;
  read->height = h;
  // The size as the file gives it, either way round: a camera's
  // orientation tag may turn the picture once read (the check is made
  // again then).
  const uint32_t stored_w = static_cast<uint32_t>(width);
  const uint32_t stored_h = static_cast<uint32_t>(height);
  if (!(*read->check)(stored_h, stored_w).empty()) {
    read->refusal = (*read->check)(stored_w, stored_h);
  }
  if (read->refusal.empty() && uint64_t{w} * h > kMaxReadPixels) {
    read->refusal = TooLarge(stored_w, stored_h);
  }
  if (!read->refusal.empty()) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  } else if (w != static_cast<uint32_t>(width)) {
    gdk_pixbuf_loader_set_size(loader, static_cast<int>(w), static_cast<int>(h));
  }
}

// The pixbuf's pixels as opaque RGB, any alpha laid over black.
void TakePixbuf(const GdkPixbuf* pixbuf, LoadedPng* image) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image->width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image->height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
  image->pixels.resize(size_t{image->width} * image->height);
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = pixels + y * stride;
    for (uint32_t x = 0; x < image->width; ++x) {
      const uint8_t* p = row + size_t{x} * channels;
      const unsigned a = alpha ? p[3] : 255;
      auto over_black = [a](uint8_t value) { return static_cast<uint8_t>((value * a + 127) / 255); };
      image->pixels[size_t{y} * image->width + x] = Colour{over_black(p[0]), over_black(p[1]),
                                                           over_black(p[2])};
    }
  }
}

// What GdkPixbuf's BMP loader would allocate for before it looks further:
// the info header's length and the colour table's, each from a field of
// the header that may say anything up to 4 GB.
std::string BmpHeaderProblem(const uint8_t* bmp, size_t size) {
  auto little = [&](size_t at) {
    return at + 4 <= size ? uint32_t{bmp[at]} | uint32_t{bmp[at + 1]} << 8 |
                                uint32_t{bmp[at + 2]} << 16 | uint32_t{bmp[at + 3]} << 24
                          : 0;
  };
  const uint32_t header = little(14);
  if (header > kMaxBmpInfoBytes) {
    return "not a readable BMP: an info header of " + std::to_string(header) + " bytes";
  }
  const uint32_t colours = header >= 40 ? little(46) : 0;
  if (colours > 256) {
    return "not a readable BMP: a colour table of " + std::to_string(colours) + " entries";
  }
  return "";
}

// A WebP's size from its first chunk, as libwebp reads it: GdkPixbuf's WebP
// loader allocates the picture by it whatever the size callback answers,
// so it is judged here first. "" when the size may be read.
std::string WebpHeaderProblem(const uint8_t* webp, size_t size, const PngSizeCheck& check) {
  auto at = [&](size_t i) { return i < size ? uint32_t{webp[i]} : 0u; };
  auto chunk = [&](const char* name) { return size >= 16 && std::memcmp(webp + 12, name, 4) == 0; };
  uint32_t width = 0;
  uint32_t height = 0;
  if (chunk("VP8X")) {
    width = (at(24) | at(25) << 8 | at(26) << 16) + 1;
    height = (at(27) | at(28) << 8 | at(29) << 16) + 1;
  } else if (chunk("VP8L")) {
    const uint32_t bits = at(21) | at(22) << 8 | at(23) << 16 | at(24) << 24;
    width = (bits & 0x3FFF) + 1;
    height = (bits >> 14 & 0x3FFF) + 1;
  } else if (chunk("VP8 ")) {
    width = (at(26) | at(27) << 8) & 0x3FFF;
    height = (at(28) | at(29) << 8) & 0x3FFF;
  } else {
    return "not a readable WebP: no picture chunk where it should begin";
  }
  if (size < 30) return "not a readable WebP: the file ends in its header";
  if (uint64_t{width} * height > kMaxReadPixels) {
    const std::string refusal = check(width, height);
    return refusal.empty() ? TooLarge(width, height) : refusal;
  }
  return "";
}

// Feeds the loader block by block; false (with *why) when the input cannot
// be read, is too long, or the loader or the size check refused it.
bool Feed(GdkPixbufLoader* loader, const ByteReader& reader, const std::vector<uint8_t>& start,
          PixbufRead* read, std::string* why) {
  GError* error = nullptr;
  GifFrames frames(kMaxReadPixels);
  auto give = [&](const uint8_t* data, size_t size) {
    if (read->format == PictureFormat::kGif && !frames.See(data, size)) {
      *why = frames.animation() ? kAnimation : TooLargeFrame();
      return false;
    }
    if (gdk_pixbuf_loader_write(loader, data, size, &error)) return true;
    *why = read->refusal.empty() ? std::string("not a readable ") + FormatName(read->format) +
                                       ": " + (error != nullptr ? error->message : "no reason given")
                                 : read->refusal;
    g_clear_error(&error);
    return false;
  };
  // The first bytes go in with the first block, gathered up to a whole
  // header: a loader may want to see it in its first piece (WebP's does),
  // and a BMP's is judged here first.
  std::vector<uint8_t> block(start);
  block.resize(kBlockBytes);
  size_t have = start.size();
  while (have < kHeadBytes) {
    const ptrdiff_t got = reader(block.data() + have, kHeadBytes - have, why);
    if (got < 0) return false;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  if (read->format == PictureFormat::kBmp) *why = BmpHeaderProblem(block.data(), have);
  if (read->format == PictureFormat::kWebp) *why = WebpHeaderProblem(block.data(), have, *read->check);
  if (!why->empty()) return false;
  size_t total = 0;
  for (;;) {
    if (!read->refusal.empty()) {
      *why = read->refusal;
      return false;
    }
    const ptrdiff_t got = reader(block.data() + have, block.size() - have, why);
    if (got < 0) return false;
    if (got == 0 && have == 0) break;
    const size_t size = have + static_cast<size_t>(got);
    have = 0;
    total += size;
    if (total > kMaxReadBytes) {
      *why = std::string("the file is longer than the ") + std::to_string(kMaxReadBytes >> 20) +
             " MiB mki reads of a " + FormatName(read->format);
      return false;
    }
    if (!give(block.data(), size)) return false;
  }
  return true;
}

// GLib's and GdkPixbuf's warnings about a damaged file are not for the
// user: the error mki reports says what went wrong.
GLogWriterOutput Unwritten(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

void Unlogged(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void QuietLogs() {
  static const bool quiet = [] {
    g_log_set_writer_func(Unwritten, nullptr, nullptr);
    g_log_set_default_handler(Unlogged, nullptr);
    return true;
  }();
  (void)quiet;
}

LoadedPng ReadWithPixbuf(PictureFormat format, const ByteReader& reader,
                         const std::vector<uint8_t>& start, const PngSizeCheck& check) {
  QuietLogs();
  LoadedPng image;
  PixbufRead read{format, &check, {}};
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(LoaderName(format), &error);
  if (loader == nullptr) {
    image.error = std::string("cannot read ") + FormatName(format) + " here: " +
                  (error != nullptr ? error->message : "GdkPixbuf has no loader for it");
    g_clear_error(&error);
    return image;
  }
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &read);
  std::string why;
  const bool fed = Feed(loader, reader, start, &read, &why);
  // Closed in every case: a loader left open complains when it goes.
  const bool closed = gdk_pixbuf_loader_close(loader, fed ? &error : nullptr);
  if (!fed || !closed) {
    // Some loaders (TIFF's) read the size only as they are closed.
    image.error = !fed                   ? why
                  : !read.refusal.empty() ? read.refusal
                                          : std::string("not a readable ") + FormatName(format) +
                                                ": " + (error != nullptr ? error->message : "no reason given");
    image.width = read.width;
    image.height = read.height;
    g_clear_error(&error);
    g_object_unref(loader);
    return image;
  }
  GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (animation != nullptr && !gdk_pixbuf_animation_is_static_image(animation)) {
    image.error = kAnimation;
  } else if (pixbuf == nullptr) {
    image.error = std::string("not a readable ") + FormatName(format) + ": no picture in it";
  } else {
    // A photograph turned by its camera's orientation tag shows upright.
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    if (upright == nullptr) {
      image.error = "out of memory";
    } else {
      image.error = check(static_cast<uint32_t>(gdk_pixbuf_get_width(upright)),
                          static_cast<uint32_t>(gdk_pixbuf_get_height(upright)));
      if (image.error.empty()) TakePixbuf(upright, &image);
      g_object_unref(upright);
    }
  }
  g_object_unref(loader);
  return image;
}

}  // namespace

PictureFormat SniffFormat(const uint8_t* s, size_t size) {
  auto starts = [&](const char* magic, size_t length, size_t at = 0) {
    return size >= at + length && std::memcmp(s + at, magic, length) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return PictureFormat::kPng;
  if (starts("\xff\xd8\xff", 3)) return PictureFormat::kJpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return PictureFormat::kGif;
  if (starts("BM", 2) && size >= kSniffBytes) return PictureFormat::kBmp;
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return PictureFormat::kWebp;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return PictureFormat::kTiff;
  return PictureFormat::kOther;
}

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng: return "PNG";
    case PictureFormat::kJpeg: return "JPEG";
    case PictureFormat::kGif: return "GIF";
    case PictureFormat::kBmp: return "BMP";
    case PictureFormat::kWebp: return "WebP";
    case PictureFormat::kTiff: return "TIFF";
    case PictureFormat::kOther: break;
  }
  return "picture";
}

LoadedPng ReadPicture(const ByteReader& reader, const PngSizeCheck& check) {
  // The first bytes, as many as the sniffing needs (fewer at the end).
  std::vector<uint8_t> start(kSniffBytes);
  size_t have = 0;
  LoadedPng image;
  while (have < start.size()) {
    std::string why;
    const ptrdiff_t got = reader(start.data() + have, start.size() - have, &why);
    if (got < 0) {
      image.error = why;
      return image;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  start.resize(have);
  const PictureFormat format = SniffFormat(start.data(), start.size());
  if (format == PictureFormat::kOther) {
    image.error = "not a picture mki reads (PNG, JPEG, GIF, BMP, WebP or TIFF)";
    return image;
  }
  if (format != PictureFormat::kPng) return ReadWithPixbuf(format, reader, start, check);

  BlockSource blocks(reader, start);
  const PngByteSource source = [&blocks](uint8_t* data, size_t size, std::string* why) {
    return blocks.Fill(data, size, why);
  };
  const PngSizeCheck capped = [&check](uint32_t width, uint32_t height) {
    std::string refusal = check(width, height);
    if (refusal.empty() && uint64_t{width} * height > kMaxReadPixels) {
      refusal = TooLarge(width, height);
    }
    return refusal;
  };
  return ReadPngStream(source, capped);
}

LoadedPng ReadPictureFile(int fd, const PngSizeCheck& check) {
  const ByteReader reader = [fd](uint8_t* data, size_t size, std::string* why) -> ptrdiff_t {
    for (;;) {
      const ssize_t n = read(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) *why = ReadFailure(errno);
      return n;
    }
  };
  return ReadPicture(reader, check);
}

}  // namespace mki_tool
