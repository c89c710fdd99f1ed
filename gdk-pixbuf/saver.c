/* The loader's save side: what may be written, and in what order the
 * colours go, is libmaki's one rule (maki_indexes_from_pixels), so a pixbuf
 * gives the same file here as the same pixels give every other door. */
#include "saver.h"

#include <string.h>

#include <maki/maki.h>

/* The save options once read_options has checked them. One lives on mki_save_to_callback's stack,
   and encode_pixbuf points picture.text into it, so it must outlive the maki_encode call. */
typedef struct {
  uint8_t text[MAKI_TEXT_BYTES];
  /* Bytes used in text; it stays 0 when no "text" key is given. */
  size_t text_length;
  /* The letter itself, 'A' or 'B', not a number. */
  char variant;
  int double_width;
} SaveOptions;

/* The closing NULL ends the search below. Each name needs its branch in read_options too, or a key
   reported as supported would still fail the save. */
static const char* const option_names[] = {"text", "variant", "double-width", NULL};

/* The match is exact and case-sensitive: "text" is supported, "Text" is not. */
gboolean mki_is_save_option_supported(const gchar* key) {
  for (const char* const* name = option_names; *name != NULL; ++name) {
    if (strcmp(key, *name) == 0) return TRUE;
  }
  return FALSE;
}

/* The result is FALSE in every case, so read_options can set the error and leave in one return
   statement. */
static gboolean bad_option(GError** error, const gchar* key, const gchar* value,
                           const char* reason) {
  g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
              "Cannot save as MAKI: the option \"%s\" (\"%s\"): %s", key, value, reason);
  return FALSE;
}

/* keys and values run in parallel, and a NULL key ends them. A NULL keys array leaves the
   defaults: no text, variant A, double_width 0. The first bad option ends the reading with an
   error. */
static gboolean read_options(gchar** keys, gchar** values, SaveOptions* options,
                             GError** error) {
  /* The caller passes an uninitialised struct, so everything is cleared before the one default
     that is not zero is set. */
  memset(options, 0, sizeof *options);
  options->variant = 'A';
  for (gsize i = 0; keys != NULL && keys[i] != NULL; ++i) {
    const gchar* key = keys[i];
    const gchar* value = values[i];
    if (strcmp(key, "text") == 0) {
      maki_status status =
          maki_text_from_utf8(value, strlen(value), options->text, &options->text_length, 0);
      if (status != MAKI_OK) return bad_option(error, key, value, maki_status_message(status));
    } else if (strcmp(key, "variant") == 0) {
      /* The whole string is compared, so "a", "AB" and an empty value are refused and value[0]
         alone can be stored afterwards. */
      if (strcmp(value, "A") != 0 && strcmp(value, "B") != 0) {
        return bad_option(error, key, value, "the variant is A or B");
      }
      options->variant = value[0];
    } else if (strcmp(key, "double-width") == 0) {
      if (strcmp(value, "0") != 0 && strcmp(value, "1") != 0) {
        return bad_option(error, key, value, "double-width is 0 or 1");
      }
      options->double_width = value[0] == '1';
    } else {
      /* An unknown key fails the save instead of being ignored. */
      return bad_option(error, key, value, "MAKI takes text, variant and double-width");
    }
  }
  return TRUE;
}

/* Why the pixels cannot be written, as a user would want to read it. */
static void refuse_pixels(GError** error, maki_status status, GdkPixbuf* pixbuf, uint32_t x,
                          uint32_t y) {
  const char* prefix = "Cannot save as MAKI";
  switch (status) {
    case MAKI_BAD_SIZE:
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                  "%s: the picture is %d x %d; MAKI v1 pictures are 640 x 400", prefix,
                  gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
      break;
    /* x and y are the position that maki_indexes_from_pixels reported through encode_pixbuf. */
    case MAKI_TOO_MANY_COLORS:
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                  "%s: the picture has more than 16 colours (the 17th first appears at x %u, "
                  "y %u)",
                  prefix, x, y);
      break;
    case MAKI_NOT_OPAQUE: {
      /* Rows lie rowstride bytes apart and an RGBA pixel takes 4 bytes. With a rowstride of 2560,
         x 3, y 2 starts at 2 * 2560 + 4 * 3 = 5132, and its alpha is byte 5135. */
      const guint8* pixel = gdk_pixbuf_read_pixels(pixbuf) +
                            (gsize)y * (gsize)gdk_pixbuf_get_rowstride(pixbuf) + 4 * (gsize)x;
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                  "%s: the picture is not opaque (the pixel at x %u, y %u has alpha %u) and "
                  "MAKI v1 has no transparency",
                  prefix, x, y, pixel[3]);
      break;
    }
    /* Failures of maki_encoded_size and maki_encode arrive here as well, not only those of the
       pixel check. */
    default:
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "%s: %s", prefix,
                  maki_status_message(status));
      break;
  }
}

/* The whole file in a new buffer, or NULL and an error. */
static guint8* encode_pixbuf(GdkPixbuf* pixbuf, const SaveOptions* options, gsize* length,
                             GError** error) {
  /* The channel count must agree with the alpha flag, because the flag alone picks the pixel
     format below. */
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != (gdk_pixbuf_get_has_alpha(pixbuf) ? 4 : 3)) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                        "Cannot save as MAKI: only 8-bit RGB and RGBA pixbufs are taken");
    return NULL;
  }
  maki_pixels pixels = {0};
  pixels.struct_size = sizeof pixels;
  pixels.format = gdk_pixbuf_get_has_alpha(pixbuf) ? MAKI_FORMAT_RGBA8 : MAKI_FORMAT_RGB8;
  pixels.width = (uint32_t)gdk_pixbuf_get_width(pixbuf);
  pixels.height = (uint32_t)gdk_pixbuf_get_height(pixbuf);
  /* Rows may be padded, so the stride comes from the pixbuf and is not worked out from the width. */
  pixels.stride = (size_t)gdk_pixbuf_get_rowstride(pixbuf);
  pixels.data = gdk_pixbuf_read_pixels(pixbuf);
  pixels.data_size = gdk_pixbuf_get_byte_length(pixbuf);

  /* One byte per pixel, 640 * 400 = 256000, whatever size the pixbuf has. Unlike g_malloc,
     g_try_malloc returns NULL on failure, so the save can end with an error instead of aborting
     the program. */
  guint8* indexes = g_try_malloc((gsize)MAKI_WIDTH * MAKI_HEIGHT);
  if (indexes == NULL) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to save a MAKI picture");
    return NULL;
  }
  maki_picture picture = {0};
  picture.struct_size = sizeof picture;
  /* Zeroed so that refuse_pixels gets defined values even when the failure has no position. */
  uint32_t x = 0, y = 0;
  maki_status status = maki_indexes_from_pixels(&pixels, indexes, (size_t)MAKI_WIDTH * MAKI_HEIGHT,
                                                picture.palette, &x, &y);
  guint8* file = NULL;
  size_t written = 0;
  if (status == MAKI_OK) {
    /* picture only borrows indexes and the text, so indexes is freed after maki_encode has run. */
    picture.indexes = indexes;
    picture.variant = options->variant;
    picture.text = (const char*)options->text;
    picture.text_length = options->text_length;
    picture.double_width = options->double_width;
    size_t size = 0;
    status = maki_encoded_size(&picture, &size);
    if (status == MAKI_OK) file = g_try_malloc(size);
    if (file != NULL) status = maki_encode(&picture, file, size, &written);
  }
  g_free(indexes);
  /* An OK status without a buffer means that g_try_malloc failed. The status test below would let
     this case through and return NULL with no error set. */
  if (status == MAKI_OK && file == NULL) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to save a MAKI picture");
    return NULL;
  }
  if (status != MAKI_OK) {
    /* file is still NULL when the failure came before the allocation; g_free accepts that. */
    g_free(file);
    refuse_pixels(error, status, pixbuf, x, y);
    return NULL;
  }
  *length = written;
  return file;
}

/* Options are checked before any pixel is read, and save_func is called once, with the complete
   file, so a refused save hands it nothing. The buffer is freed whether or not save_func succeeds,
   and its result is the answer. */
gboolean mki_save_to_callback(GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf* pixbuf,
                              gchar** keys, gchar** values, GError** error) {
  SaveOptions options;
  if (!read_options(keys, values, &options, error)) return FALSE;
  gsize length = 0;
  guint8* file = encode_pixbuf(pixbuf, &options, &length, error);
  if (file == NULL) return FALSE;
  gboolean saved = save_func((const gchar*)file, length, error, user_data);
  g_free(file);
  return saved;
}

/* The save_func that mki_save passes, with the FILE as user_data. A short write counts as failure;
   the FILE is left open for the caller. */
static gboolean write_to_file(const gchar* data, gsize count, GError** error, gpointer user_data) {
  if (fwrite(data, 1, count, user_data) == count) return TRUE;
  g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                      "Cannot write the MAKI picture's file");
  return FALSE;
}

gboolean mki_save(FILE* file, GdkPixbuf* pixbuf, gchar** keys, gchar** values, GError** error) {
  return mki_save_to_callback(write_to_file, file, pixbuf, keys, values, error);
}
