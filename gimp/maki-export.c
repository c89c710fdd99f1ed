/* file-maki-save: what may be written, and in what order the colours go,
 * is libmaki's one rule (maki_indexes_from_pixels), so an image gives the
 * same file here as the same pixels give every other door. GIMP's export
 * step flattens layers and masks; RGB and grey images go to that rule as
 * they are, so a picture of at most 16 colours keeps them exactly (GIMP's
 * own indexed conversion would sort them). An indexed image of at most 16
 * colours keeps its colour map and indexes. The file is opened only once
 * the whole picture is encoded: a refusal leaves nothing behind. */
#include "maki-export.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>
#include <libgimp/gimpui.h>

#include <maki/maki.h>

typedef struct {
  gint32 variant;      /* 0 for A, 1 for B */
  gint32 double_width; /* 0 or 1 */
} ExportOptions;

static const ExportOptions default_options = {0, 0};

void maki_export_query(void) {
  static const GimpParamDef save_args[] = {
      {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
      {GIMP_PDB_IMAGE, "image", "Input image"},
      {GIMP_PDB_DRAWABLE, "drawable", "Drawable to export"},
      {GIMP_PDB_STRING, "filename", "The name of the file to export the image in"},
      {GIMP_PDB_STRING, "raw-filename", "The name entered"},
      {GIMP_PDB_INT32, "variant",
       "0: variant A, each row stored against the row 2 above (the default); 1: variant B, "
       "against the row 4 above"},
      {GIMP_PDB_INT32, "double-width",
       "1: mark the pixels as twice as wide as high (shown as 640 x 200); 0: square pixels "
       "(the default)"},
  };
  gimp_install_procedure(SAVE_PROC, "Exports MAKI v1 pictures",
                         "Writes a 640 x 400 image of at most 16 opaque colours as a MAKI v1 "
                         "picture (PC-98); the image comment becomes its header text (at most 23 "
                         "bytes in Shift_JIS).",
                         "mki developers", "mki developers", "2027", "MAKI v1 picture",
                         "INDEXED*, RGB*, GRAY*", GIMP_PLUGIN, G_N_ELEMENTS(save_args), 0,
                         save_args, NULL);
  gimp_register_file_handler_mime(SAVE_PROC, "image/x-maki");
  gimp_register_save_handler(SAVE_PROC, "mki", "");
}

/* The header text from the image comment, or FALSE and the reason. */
static gboolean comment_text(gint32 image, uint8_t text[MAKI_TEXT_BYTES], size_t* length,
                             GError** error) {
  *length = 0;
  GimpParasite* parasite = gimp_image_get_parasite(image, "gimp-comment");
  if (parasite == NULL) return TRUE;
  const gchar* comment = gimp_parasite_data(parasite);
  gsize size = strnlen(comment, gimp_parasite_data_size(parasite));
  maki_status status = maki_text_from_utf8(comment, size, text, length, 0);
  if (status != MAKI_OK) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                "MAKI export: the image comment \"%.*s\" cannot be the header text: %s (edit it "
                "in Image > Image Properties)",
                (int)size, comment, maki_status_message(status));
  }
  gimp_parasite_free(parasite);
  return status == MAKI_OK;
}

static gboolean refuse(GError** error, const gchar* format, ...) G_GNUC_PRINTF(2, 3);
static gboolean refuse(GError** error, const gchar* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  gchar* reason = g_strdup_vprintf(format, arguments);
  va_end(arguments);
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "MAKI export: %s", reason);
  g_free(reason);
  return FALSE;
}

/* The drawable's indexes and palette as maki_picture takes them. */
static gboolean drawable_indexes(gint32 image, gint32 drawable, guint8* indexes,
                                 uint8_t palette[MAKI_COLORS][3], GError** error) {
  gint width = gimp_drawable_width(drawable);
  gint height = gimp_drawable_height(drawable);
  /* The size is the first thing libmaki checks; asked here before the
   * pixels of a picture of any size are read. */
  if (width != MAKI_WIDTH || height != MAKI_HEIGHT) {
    return refuse(error, "the picture is %d x %d; MAKI v1 pictures are 640 x 400 (Image > Canvas "
                  "Size or Scale Image)", width, height);
  }
  gboolean indexed = gimp_drawable_is_indexed(drawable) && !gimp_drawable_has_alpha(drawable);
  if (!indexed && gimp_image_get_precision(image) != GIMP_PRECISION_U8_GAMMA) {
    return refuse(error, "the image is not 8-bit gamma integer, and MAKI v1 colours are "
                  "(Image > Precision)");
  }

  maki_pixels pixels = {0};
  pixels.struct_size = sizeof pixels;
  const Babl* format;
  if (indexed) {
    pixels.format = MAKI_FORMAT_INDEX8;
    format = gimp_drawable_get_format(drawable);
  } else if (gimp_drawable_has_alpha(drawable)) {
    pixels.format = MAKI_FORMAT_RGBA8;
    format = babl_format("R'G'B'A u8");
  } else {
    pixels.format = MAKI_FORMAT_RGB8;
    format = babl_format("R'G'B' u8");
  }
  pixels.width = (uint32_t)width;
  pixels.height = (uint32_t)height;
  pixels.data_size = (size_t)width * height * (size_t)babl_format_get_bytes_per_pixel(format);
  guint8* data = g_try_malloc(pixels.data_size);
  if (data == NULL) return refuse(error, "out of memory");
  GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
  gegl_buffer_get(buffer, GEGL_RECTANGLE(0, 0, width, height), 1.0, format, data,
                  GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref(buffer);
  pixels.data = data;

  gint colours = 0;
  guchar* colormap = indexed ? gimp_image_get_colormap(image, &colours) : NULL;
  pixels.palette = (const uint8_t(*)[3])colormap;
  pixels.palette_colors = (size_t)colours;

  uint32_t x = 0, y = 0;
  maki_status status = maki_indexes_from_pixels(&pixels, indexes, (size_t)MAKI_WIDTH * MAKI_HEIGHT,
                                                palette, &x, &y);
  guint alpha = status == MAKI_NOT_OPAQUE ? data[((size_t)y * MAKI_WIDTH + x) * 4 + 3] : 0;
  g_free(colormap);
  g_free(data);
  switch (status) {
    case MAKI_OK:
      return TRUE;
    case MAKI_TOO_MANY_COLORS:
      return refuse(error, "the picture has more than 16 colours (the 17th first appears at x "
                    "%u, y %u); Image > Mode > Indexed can reduce them to 16", x, y);
    case MAKI_NOT_OPAQUE:
      return refuse(error, "the picture is not opaque (the pixel at x %u, y %u has alpha %u) and "
                    "MAKI v1 has no transparency (Layer > Transparency > Remove Alpha Channel)",
                    x, y, alpha);
    default:
      return refuse(error, "%s", maki_status_message(status));
  }
}

/* Writes the bytes into `filename`, a regular file or a new one: a device
 * or a FIFO in its place is refused, not written to or waited on. */
static gboolean write_file(const gchar* filename, const guint8* file, size_t length,
                           GError** error) {
  struct stat status;
  gboolean other = g_stat(filename, &status) == 0 && !S_ISREG(status.st_mode);
  int fd = other ? -1 : g_open(filename, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  int code = errno;
  /* Asked again of what was opened: something else may have taken its place. */
  if (other || (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)))) {
    if (fd >= 0) close(fd);
    return refuse(error, "'%s' is not a regular file", gimp_filename_to_utf8(filename));
  }
  gboolean written = fd >= 0 && ftruncate(fd, 0) == 0;
  for (size_t done = 0; written && done < length;) {
    ssize_t count = write(fd, file + done, length - done);
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) done += (size_t)count;
  }
  if (fd >= 0) {
    code = errno;
    if (close(fd) != 0 && written) {
      written = FALSE;
      code = errno;
    }
  }
  if (!written) {
    return refuse(error, "could not write '%s': %s", gimp_filename_to_utf8(filename),
                  g_strerror(code));
  }
  return TRUE;
}

static gboolean export_image(const gchar* filename, gint32 image, gint32 drawable,
                             gint32 comment_image, const ExportOptions* options, GError** error) {
  maki_picture picture = {0};
  picture.struct_size = sizeof picture;
  uint8_t text[MAKI_TEXT_BYTES] = {0};
  if (!comment_text(comment_image, text, &picture.text_length, error)) return FALSE;
  guint8* indexes = g_try_malloc((gsize)MAKI_WIDTH * MAKI_HEIGHT);
  if (indexes == NULL) return refuse(error, "out of memory");
  if (!drawable_indexes(image, drawable, indexes, picture.palette, error)) {
    g_free(indexes);
    return FALSE;
  }
  gimp_progress_init_printf("Exporting '%s'", gimp_filename_to_utf8(filename));
  picture.indexes = indexes;
  picture.variant = options->variant == 1 ? 'B' : 'A';
  picture.double_width = options->double_width;
  picture.text = (const char*)text;
  size_t size = 0;
  maki_status status = maki_encoded_size(&picture, &size);
  guint8* file = status == MAKI_OK ? g_try_malloc(size) : NULL;
  size_t written = 0;
  if (file != NULL) status = maki_encode(&picture, file, size, &written);
  g_free(indexes);
  gboolean saved = FALSE;
  if (status != MAKI_OK) {
    refuse(error, "%s", maki_status_message(status));
  } else if (file == NULL) {
    refuse(error, "out of memory");
  } else {
    saved = write_file(filename, file, written, error);
  }
  g_free(file);
  gimp_progress_update(1.0);
  return saved;
}

static gboolean options_dialog(ExportOptions* options) {
  GtkWidget* dialog = gimp_export_dialog_new("MAKI", "file-maki", SAVE_PROC);
  GtkWidget* box = gtk_vbox_new(FALSE, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(gimp_export_dialog_get_content_area(dialog)), box, TRUE, TRUE, 0);
  GtkWidget* variants = gimp_int_radio_group_new(
      TRUE, "Variant", G_CALLBACK(gimp_radio_button_update), &options->variant, options->variant,
      "_A: each row stored against the row 2 above", 0, NULL,
      "_B: each row stored against the row 4 above", 1, NULL, NULL);
  gtk_box_pack_start(GTK_BOX(box), variants, FALSE, FALSE, 0);
  GtkWidget* wide = gtk_check_button_new_with_mnemonic("_Double-width pixels (shown as 640 x 200)");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(wide), options->double_width);
  g_signal_connect(wide, "toggled", G_CALLBACK(gimp_toggle_button_update), &options->double_width);
  gtk_box_pack_start(GTK_BOX(box), wide, FALSE, FALSE, 0);
  gtk_widget_show_all(dialog);
  gboolean run = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(dialog);
  return run;
}

void maki_export_run(gint n_params, const GimpParam* param, gint* n_return_vals,
                     GimpParam* values) {
  values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
  if (n_params < 5) return;
  GimpRunMode run_mode = (GimpRunMode)param[0].data.d_int32;
  gint32 image = param[1].data.d_int32;
  gint32 drawable = param[2].data.d_int32;
  const gchar* filename = param[3].data.d_string;
  ExportOptions options = default_options;
  gegl_init(NULL, NULL);

  if (run_mode == GIMP_RUN_NONINTERACTIVE) {
    /* Called with the five arguments every export takes, it uses the defaults. */
    if (n_params >= 7) {
      options.variant = param[5].data.d_int32;
      options.double_width = param[6].data.d_int32;
    }
    if ((options.variant != 0 && options.variant != 1) ||
        (options.double_width != 0 && options.double_width != 1)) {
      *n_return_vals = 2;
      values[1].type = GIMP_PDB_STRING;
      values[1].data.d_string = "MAKI export: variant is 0 (A) or 1 (B), double-width 0 or 1";
      return;
    }
  } else {
    gimp_get_data(SAVE_PROC, &options);
  }

  gint32 exported = image;
  gboolean duplicated = FALSE;
  if (run_mode != GIMP_RUN_NONINTERACTIVE) {
    gimp_ui_init("file-maki", FALSE);
    GimpExportReturn export = gimp_export_image(
        &exported, &drawable, "MAKI",
        GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_GRAY | GIMP_EXPORT_CAN_HANDLE_INDEXED |
            GIMP_EXPORT_CAN_HANDLE_ALPHA);
    if (export == GIMP_EXPORT_CANCEL) {
      values[0].data.d_status = GIMP_PDB_CANCEL;
      return;
    }
    duplicated = export == GIMP_EXPORT_EXPORT;
    if (run_mode == GIMP_RUN_INTERACTIVE && !options_dialog(&options)) {
      if (duplicated) gimp_image_delete(exported);
      values[0].data.d_status = GIMP_PDB_CANCEL;
      return;
    }
  }

  GError* error = NULL;
  gboolean saved = export_image(filename, exported, drawable, image, &options, &error);
  if (duplicated) gimp_image_delete(exported);
  if (saved) {
    if (run_mode != GIMP_RUN_NONINTERACTIVE) gimp_set_data(SAVE_PROC, &options, sizeof options);
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    return;
  }
  values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
  /* GIMP shows the second value as the reason the export failed. */
  *n_return_vals = 2;
  values[1].type = GIMP_PDB_STRING;
  values[1].data.d_string = error->message;
}
