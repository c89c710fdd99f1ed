#include "converter/colour_reduction.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <cstring>
#include <utility>
#include <unordered_set>

namespace mki_tool {
namespace {

constexpr size_t kMaxColours = 16;

uint32_t Key(const Colour& c) {
  return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

// libimagequant's objects, each freed with its own function.
struct Quantizer {
  liq_attr* attr = nullptr;
  liq_image* image = nullptr;
  liq_result* result = nullptr;
  ~Quantizer() {
    if (result) liq_result_destroy(result);
    if (image) liq_image_destroy(image);
    if (attr) liq_attr_destroy(attr);
  }
};

// Debian's libimagequant runs its loops in OpenMP parallel regions, whose
// waiting threads spin for milliseconds at every join: on one 640 x 400
// picture that is several times the CPU time of the work, and no faster
// (about 0.3 s either way), and a loaded machine makes it far slower. The
// wait policy is read from the environment when the runtime loads, before
// main, so the regions are kept to the calling thread instead; a batch
// uses the cores by running several encodes at once. The runtime's entry
// is looked up where it is loaded: a build of the library without OpenMP
// has none, and there is nothing to do.
void KeepQuantizerOnThisThread() {
  using SetThreads = void (*)(int);
  static const auto set_threads =
      reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (set_threads != nullptr) set_threads(1);
}

}  // namespace

size_t CountColours(const std::vector<Colour>& pixels) {
  std::unordered_set<uint32_t> seen;
  for (const Colour& c : pixels) seen.insert(Key(c));
  return seen.size();
}

maki_status ExactColours(const LoadedPng& png, SixteenColours* out) {
  static_assert(sizeof(Colour) == 3, "a colour is its three bytes");
  maki_pixels pixels = {};
  pixels.struct_size = sizeof pixels;
  pixels.width = png.width;
  pixels.height = png.height;
  if (png.indexed) {
    pixels.format = MAKI_FORMAT_INDEX8;
    pixels.data = png.indexes.data();
    pixels.data_size = png.indexes.size();
    pixels.palette = reinterpret_cast<const uint8_t(*)[3]>(png.palette.data());
    pixels.palette_colors = png.palette.size();
  } else {
    pixels.format = MAKI_FORMAT_RGB8;
    pixels.data = reinterpret_cast<const uint8_t*>(png.pixels.data());
    pixels.data_size = png.pixels.size() * sizeof(Colour);
  }
  SixteenColours colours;
  colours.indexes.resize(size_t{MAKI_WIDTH} * MAKI_HEIGHT);
  uint8_t palette[MAKI_COLORS][3];
  const maki_status status = maki_indexes_from_pixels(
      &pixels, colours.indexes.data(), colours.indexes.size(), palette, nullptr, nullptr);
  if (status != MAKI_OK) return status;
  std::memcpy(colours.palette.data(), palette, sizeof palette);
  *out = std::move(colours);
  return MAKI_OK;
}

std::string QuantizeColours(const std::vector<Colour>& pixels, uint32_t width, uint32_t height,
                            bool dither, SixteenColours* out) {
  if (pixels.size() != size_t{width} * height) return "the pixels do not match the size";
  std::vector<liq_color> rgba(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgba[i] = liq_color{pixels[i].red, pixels[i].green, pixels[i].blue, 255};
  }
  Quantizer q;
  KeepQuantizerOnThisThread();
  q.attr = liq_attr_create();
  if (q.attr == nullptr) return "the quantiser cannot start (out of memory)";
  if (liq_set_max_colors(q.attr, static_cast<int>(kMaxColours)) != LIQ_OK) {
    return "the quantiser refuses 16 colours";
  }
  q.image = liq_image_create_rgba(q.attr, rgba.data(), static_cast<int>(width),
                                  static_cast<int>(height), 0);
  if (q.image == nullptr) return "the quantiser cannot take the picture";
  if (liq_image_quantize(q.image, q.attr, &q.result) != LIQ_OK) {
    return "the quantiser found no palette for the picture";
  }
  liq_set_dithering_level(q.result, dither ? 1.0f : 0.0f);

  SixteenColours colours;
  colours.indexes.resize(pixels.size());
  if (liq_write_remapped_image(q.result, q.image, colours.indexes.data(),
                               colours.indexes.size()) != LIQ_OK) {
    return "the quantiser could not map the picture to its palette";
  }
  // The palette is final only once the picture has been remapped.
  const liq_palette* palette = liq_get_palette(q.result);
  if (palette == nullptr || palette->count > kMaxColours) return "the quantiser gave no usable palette";
  for (unsigned i = 0; i < palette->count; ++i) {
    colours.palette[i] = Colour{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
  }
  for (uint8_t index : colours.indexes) {
    if (index >= palette->count) return "the quantiser gave an index outside its palette";
  }
  *out = std::move(colours);
  return "";
}

}  // namespace mki_tool
