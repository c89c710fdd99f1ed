// The gdk-pixbuf loader's incremental load (begin_load, load_increment,
// stop_load), the way gdk-pixbuf drives it, with the bytes handed over in
// pieces whose sizes the input picks (chunk_plan.h); options 1 and 2 have
// the size callback ask for a width or a height of zero, as a caller that
// only wanted the size does. What it must do: at most
// one size, one prepared and one updated signal, in that order; a picture
// only when the bytes begin with a whole one, holding the codec library's
// RGB decode and its header text; otherwise an error of gdk-pixbuf's domain,
// repeated by every later call, and no picture.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <maki/maki.h>

#include "fuzz/front_ends/chunk_plan.h"
#include "fuzz/fuzz_check.h"

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

struct Signals {
  unsigned options = 0;
  int sizes = 0, prepared = 0, updated = 0;
  GdkPixbuf* pixbuf = nullptr;
};

constexpr unsigned kZeroWidth = 1, kZeroHeight = 2;

void OnSize(gint* width, gint* height, gpointer user_data) {
  auto* seen = static_cast<Signals*>(user_data);
  FUZZ_CHECK(*width == MAKI_WIDTH && *height == MAKI_HEIGHT);
  FUZZ_CHECK(seen->prepared == 0);
  ++seen->sizes;
  if (seen->options & kZeroWidth) *width = 0;
  if (seen->options & kZeroHeight) *height = 0;
}

void OnPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation* animation, gpointer user_data) {
  auto* seen = static_cast<Signals*>(user_data);
  FUZZ_CHECK(animation == nullptr && seen->sizes == 1);
  ++seen->prepared;
  if (seen->pixbuf == nullptr) seen->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void OnUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer user_data) {
  auto* seen = static_cast<Signals*>(user_data);
  FUZZ_CHECK(pixbuf == seen->pixbuf && seen->prepared == 1);
  FUZZ_CHECK(x == 0 && y == 0 && width == MAKI_WIDTH && height == MAKI_HEIGHT);
  ++seen->updated;
}

// The pixbuf holds the library's decode of the picture and its header text.
void CheckPicture(GdkPixbuf* pixbuf, const uint8_t* data, size_t size) {
  maki_info info = {};
  info.struct_size = sizeof info;
  FUZZ_CHECK(maki_get_info(data, size, &info) == MAKI_OK && info.complete);
  FUZZ_CHECK(gdk_pixbuf_get_width(pixbuf) == MAKI_WIDTH);
  FUZZ_CHECK(gdk_pixbuf_get_height(pixbuf) == MAKI_HEIGHT);
  FUZZ_CHECK(gdk_pixbuf_get_n_channels(pixbuf) == 3 && !gdk_pixbuf_get_has_alpha(pixbuf));
  static std::vector<uint8_t> rgb(size_t(MAKI_WIDTH) * 3 * MAKI_HEIGHT);
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_RGB8;
  FUZZ_CHECK(maki_decode(data, size, rgb.data(), rgb.size(), &options) == MAKI_OK);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < MAKI_HEIGHT; ++y) {
    FUZZ_CHECK(std::memcmp(pixels + size_t(y) * stride, &rgb[size_t(y) * MAKI_WIDTH * 3],
                           size_t(MAKI_WIDTH) * 3) == 0);
  }
  FUZZ_CHECK((gdk_pixbuf_get_option(pixbuf, "maki::text") != nullptr) == (info.text_length > 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  static GdkPixbufModule module = [] {
    GdkPixbufModule filled = {};
    fill_vtable(&filled);
    return filled;
  }();
  fuzz_front_end::ChunkPlan plan(input, input_size);
  Signals seen;
  seen.options = plan.options;
  GError* error = nullptr;
  gpointer context = module.begin_load(OnSize, OnPrepared, OnUpdated, &seen, &error);
  FUZZ_CHECK(context != nullptr && error == nullptr);

  // gdk-pixbuf stops writing at the first refusal; one more write must
  // give the same error again.
  bool refused = false;
  for (size_t at = 0; at < plan.size && !refused;) {
    const size_t piece = plan.NextPiece(plan.size - at);
    refused = !module.load_increment(context, plan.data + at, guint(piece), &error);
    at += piece;
    if (refused) {
      FUZZ_CHECK(error != nullptr && error->domain == GDK_PIXBUF_ERROR);
      GError* again = nullptr;
      FUZZ_CHECK(!module.load_increment(context, plan.data, guint(piece), &again));
      FUZZ_CHECK(again != nullptr && again->code == error->code);
      g_error_free(again);
    } else {
      FUZZ_CHECK(error == nullptr);
    }
  }
  GError* stop_error = nullptr;
  const bool loaded = module.stop_load(context, &stop_error);

  // A picture exactly when the bytes begin with a whole one and the
  // caller asked for no size of zero.
  const bool whole = maki_probe(plan.data, plan.size) &&
                     maki_needed_bytes(plan.data, plan.size) <= plan.size;
  const bool zero_asked = (seen.options & (kZeroWidth | kZeroHeight)) != 0;
  FUZZ_CHECK(loaded == (whole && !zero_asked));
  if (zero_asked && seen.sizes == 1) FUZZ_CHECK(refused);
  if (loaded) {
    FUZZ_CHECK(!refused && stop_error == nullptr);
    FUZZ_CHECK(seen.sizes == 1 && seen.prepared == 1 && seen.updated == 1);
    CheckPicture(seen.pixbuf, plan.data, plan.size);
  } else {
    FUZZ_CHECK(stop_error != nullptr && stop_error->domain == GDK_PIXBUF_ERROR);
    FUZZ_CHECK(seen.prepared == 0 && seen.updated == 0);
    // Foreign bytes are refused at the first write that shows them.
    const size_t shown = plan.size < MAKI_SIGNATURE_BYTES ? plan.size : MAKI_SIGNATURE_BYTES;
    if (std::memcmp(plan.data, "MAKI01", shown) != 0) FUZZ_CHECK(refused);
  }
  if (seen.pixbuf != nullptr) g_object_unref(seen.pixbuf);
  if (error != nullptr) g_error_free(error);
  if (stop_error != nullptr) g_error_free(stop_error);
  return 0;
}
