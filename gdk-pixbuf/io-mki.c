/* GdkPixbuf loader for MAKI v1 pictures (640 x 400, 16 colours), over libmaki.
 *
 * A MAKI header holds no length: the picture is whole once maki_needed_bytes
 * says so. The incremental loader therefore buffers what arrives (never more
 * than the longest picture), announces the size as soon as the header is
 * there, and decodes once, when the last byte of the picture has come. A
 * pixbuf reaches the caller only when every pixel of it is decoded.
 * Saving is saver.c's. */

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <stdio.h>
#include <string.h>

#include <maki/maki.h>

#include "saver.h"

typedef struct {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;

  guint8* data; /* MAKI_MAX_PICTURE_BYTES: no picture is longer */
  gsize length;
  gboolean size_announced;
  gboolean delivered;
  GError* failure; /* kept: later calls answer with the same error */
} MakiContext;

static void fail_not_maki(GError** error) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                      "Not a MAKI v1 picture: the data does not begin with \"MAKI01\"");
}

static void fail_truncated(GError** error, const guint8* data, gsize length) {
  g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
              "Truncated MAKI picture: the data ends after %" G_GSIZE_FORMAT
              " bytes, and the picture takes at least %" G_GSIZE_FORMAT,
              length, maki_needed_bytes(data, length));
}

static void fail_status(GError** error, maki_status status, const guint8* data, gsize length) {
  switch (status) {
    case MAKI_NOT_MAKI:
      fail_not_maki(error);
      break;
    case MAKI_TRUNCATED:
      fail_truncated(error, data, length);
      break;
    case MAKI_OUT_OF_MEMORY:
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                  "Cannot decode the MAKI picture: %s", maki_status_message(status));
      break;
    default:
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                  "Cannot decode the MAKI picture: %s", maki_status_message(status));
      break;
  }
}

/* True while the bytes so far could still be the start of "MAKI01", so a
 * foreign file is refused at its first byte, not at its end. */
static gboolean could_be_maki(const guint8* data, gsize length) {
  static const char signature[] = "MAKI01";
  gsize compared = MIN(length, (gsize)MAKI_SIGNATURE_BYTES);
  return memcmp(data, signature, compared) == 0;
}

/* The header's text, for a viewer's properties: the library's UTF-8, with
 * U+FFFD for bytes that are no Shift_JIS character. */
static void set_header_options(GdkPixbuf* pixbuf, const maki_info* info) {
  if (info->text_length == 0) return;
  char text[MAKI_TEXT_UTF8_BYTES];
  maki_text_to_utf8(info->text, info->text_length, text, sizeof text);
  gdk_pixbuf_set_option(pixbuf, "maki::text", text);
}

/* The whole picture at the start of data, decoded into a new RGB pixbuf with
 * the header options, or NULL and an error. */
static GdkPixbuf* decode_picture(const guint8* data, gsize length, GError** error) {
  maki_info info = {0};
  info.struct_size = sizeof info;
  maki_status status = maki_get_info(data, length, &info);
  if (status == MAKI_OK && !info.complete) status = MAKI_TRUNCATED;
  if (status != MAKI_OK) {
    fail_status(error, status, data, length);
    return NULL;
  }

  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, MAKI_WIDTH, MAKI_HEIGHT);
  if (pixbuf == NULL) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory for a 640 x 400 picture");
    return NULL;
  }
  maki_decode_options options = {0};
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_RGB8;
  options.stride = (size_t)gdk_pixbuf_get_rowstride(pixbuf);
  status = maki_decode(data, info.picture_bytes, gdk_pixbuf_get_pixels(pixbuf),
                       gdk_pixbuf_get_byte_length(pixbuf), &options);
  if (status != MAKI_OK) {
    fail_status(error, status, data, length);
    g_object_unref(pixbuf);
    return NULL;
  }
  set_header_options(pixbuf, &info);
  return pixbuf;
}

static GdkPixbuf* mki_load(FILE* file, GError** error) {
  /* One byte more than the longest picture tells nothing new: stop there. */
  guint8* data = g_malloc(MAKI_MAX_PICTURE_BYTES);
  gsize length = fread(data, 1, MAKI_MAX_PICTURE_BYTES, file);
  GdkPixbuf* pixbuf = NULL;
  if (ferror(file)) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "Cannot read the MAKI picture's file");
  } else {
    pixbuf = decode_picture(data, length, error);
  }
  g_free(data);
  return pixbuf;
}

static gpointer mki_begin_load(GdkPixbufModuleSizeFunc size_func,
                               GdkPixbufModulePreparedFunc prepared_func,
                               GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                               GError** error) {
  (void)error;
  MakiContext* context = g_new0(MakiContext, 1);
  context->size_func = size_func;
  context->prepared_func = prepared_func;
  context->updated_func = updated_func;
  context->user_data = user_data;
  context->data = g_malloc(MAKI_MAX_PICTURE_BYTES);
  return context;
}

static gboolean report_failure(MakiContext* context, GError** error) {
  if (error != NULL && *error == NULL) *error = g_error_copy(context->failure);
  return FALSE;
}

/* Tells the caller the size once the header is there; a caller that only
 * wanted the size answers 0 x 0 and the load ends. */
static void announce_size(MakiContext* context) {
  maki_info info = {0};
  info.struct_size = sizeof info;
  maki_status status = maki_get_info(context->data, context->length, &info);
  if (status != MAKI_OK) {
    fail_status(&context->failure, status, context->data, context->length);
    return;
  }
  context->size_announced = TRUE;
  if (context->size_func == NULL) return;
  gint width = MAKI_WIDTH, height = MAKI_HEIGHT;
  context->size_func(&width, &height, context->user_data);
  if (width == 0 || height == 0) {
    g_set_error_literal(&context->failure, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "The MAKI picture was asked for at a size of zero");
  }
}

static void deliver_picture(MakiContext* context, gsize picture_bytes) {
  GdkPixbuf* pixbuf = decode_picture(context->data, picture_bytes, &context->failure);
  if (pixbuf == NULL) return;
  context->delivered = TRUE;
  if (context->prepared_func != NULL) context->prepared_func(pixbuf, NULL, context->user_data);
  if (context->updated_func != NULL) {
    context->updated_func(pixbuf, 0, 0, MAKI_WIDTH, MAKI_HEIGHT, context->user_data);
  }
  g_object_unref(pixbuf);
}

static gboolean mki_load_increment(gpointer data, const guchar* buffer, guint size,
                                   GError** error) {
  MakiContext* context = data;
  if (context->failure != NULL) return report_failure(context, error);
  if (context->delivered) return TRUE; /* bytes after the picture are not ours */

  gsize room = MAKI_MAX_PICTURE_BYTES - context->length;
  gsize taken = MIN((gsize)size, room);
  memcpy(context->data + context->length, buffer, taken);
  context->length += taken;

  if (!could_be_maki(context->data, context->length)) {
    fail_not_maki(&context->failure);
    return report_failure(context, error);
  }
  if (!context->size_announced && context->length >= MAKI_INFO_BYTES) {
    announce_size(context);
    if (context->failure != NULL) return report_failure(context, error);
  }
  if (context->size_announced) {
    gsize needed = maki_needed_bytes(context->data, context->length);
    if (needed <= context->length) {
      deliver_picture(context, needed);
      if (context->failure != NULL) return report_failure(context, error);
    }
  }
  return TRUE;
}

static gboolean mki_stop_load(gpointer data, GError** error) {
  MakiContext* context = data;
  gboolean ok = TRUE;
  if (context->failure != NULL) {
    ok = report_failure(context, error);
  } else if (!context->delivered) {
    fail_truncated(error, context->data, context->length);
    ok = FALSE;
  }
  g_clear_error(&context->failure);
  g_free(context->data);
  g_free(context);
  return ok;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
  module->load = mki_load;
  module->begin_load = mki_begin_load;
  module->stop_load = mki_stop_load;
  module->load_increment = mki_load_increment;
  module->save = mki_save;
  module->save_to_callback = mki_save_to_callback;
  module->is_save_option_supported = mki_is_save_option_supported;
}

void fill_info(GdkPixbufFormat* info) {
  static GdkPixbufModulePattern signature[] = {
      {"MAKI01", NULL, 100},
      {NULL, NULL, 0},
  };
  static gchar* mime_types[] = {"image/x-maki", NULL};
  static gchar* extensions[] = {"mki", NULL};

  info->name = "mki";
  info->signature = signature;
  info->description = "MAKI v1 picture";
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = "MIT";
}
