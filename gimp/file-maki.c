/* file-maki: GIMP 2.10 opens MAKI v1 pictures ("MAKI01", 640 x 400,
 * 16 colours) through libmaki, as 16-colour indexed images with the header
 * text as the image comment. A file is read and decoded whole before any
 * image exists, so a damaged one gives an error and no image at all.
 * Exporting is maki-export.c's. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>
#include <libgimp/gimp.h>

#include <maki/maki.h>

#include "maki-export.h"

/* Offers GIMP one load procedure and carries each call from a file name to a finished image. GIMP
   calls query to learn the procedure and run to execute it; run hands the name to load_image,
   which reads the bytes, has libmaki check and decode them into colour indexes, and only then
   creates the image. Failures travel back as -1 with a GError, whose message run returns to GIMP. */
#define LOAD_PROC "file-maki-load"

static void query(void);
static void run(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
                GimpParam** return_vals);

const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

MAIN()

static void query(void) {
  static const GimpParamDef load_args[] = {
      {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
      {GIMP_PDB_STRING, "filename", "The name of the file to load"},
      {GIMP_PDB_STRING, "raw-filename", "The name entered"},
  };
  static const GimpParamDef load_return_vals[] = {
      {GIMP_PDB_IMAGE, "image", "Output image"},
  };
  gimp_install_procedure(LOAD_PROC, "Loads MAKI v1 pictures",
                         "Opens a MAKI v1 picture (PC-98, 640 x 400, 16 colours) as an indexed "
                         "image; its header text becomes the image comment.",
                         "mki developers", "mki developers", "2026", "MAKI v1 picture", NULL,
                         GIMP_PLUGIN, G_N_ELEMENTS(load_args), G_N_ELEMENTS(load_return_vals),
                         load_args, load_return_vals);
  gimp_register_file_handler_mime(LOAD_PROC, "image/x-maki");
  gimp_register_magic_load_handler(LOAD_PROC, "mki", "", "0,string,MAKI01");
  maki_export_query();
}

/* Reads at most MAKI_MAX_PICTURE_BYTES of a regular file: no picture is
 * longer, and a device or a pipe is never waited on. */
static gboolean read_picture_file(const gchar* filename, guint8* data, size_t* size,
                                  GError** error) {
  /* Without O_NONBLOCK, opening a pipe that has no writer would hang here, before fstat could
     refuse it. */
  int fd = g_open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    /* Saved first, since the calls that build the message may change errno. */
    int code = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code), "Could not open '%s': %s",
                gimp_filename_to_utf8(filename), g_strerror(code));
    return FALSE;
  }
  struct stat status;
  /* Checks the open descriptor rather than the name, so the file tested is the file read. */
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "'%s' is not a regular file",
                gimp_filename_to_utf8(filename));
    close(fd);
    return FALSE;
  }
  size_t total = 0;
  /* read may return less than asked, so it is repeated until end of file or a full buffer; data
     must have room for MAKI_MAX_PICTURE_BYTES. */
  while (total < MAKI_MAX_PICTURE_BYTES) {
    ssize_t got = read(fd, data + total, MAKI_MAX_PICTURE_BYTES - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int code = errno;
      g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code), "Could not read '%s': %s",
                  gimp_filename_to_utf8(filename), g_strerror(code));
      close(fd);
      return FALSE;
    }
    if (got == 0) break;
    total += (size_t)got;
  }
  close(fd);
  *size = total;
  return TRUE;
}

/* Passes GIMP a fraction, so report 31 of 62 shows as 0.5. Returning 0 lets the decoder go on; any
   other value would stop it. */
static int report_progress(int numerator, int denominator, void* user_data) {
  (void)user_data;
  gimp_progress_update((gdouble)numerator / denominator);
  return 0;
}

static gint32 load_image(const gchar* filename, GError** error) {
  static guint8 data[MAKI_MAX_PICTURE_BYTES];
  size_t size = 0;
  if (!read_picture_file(filename, data, &size, error)) return -1;

  maki_info info = {0};
  info.struct_size = sizeof info;
  maki_status status = maki_get_info(data, size, &info);
  if (status == MAKI_OK && !info.complete) status = MAKI_TRUNCATED;

  guint8* indexes = NULL;
  if (status == MAKI_OK) {
    gimp_progress_init_printf("Opening '%s'", gimp_filename_to_utf8(filename));
    indexes = g_try_malloc((gsize)MAKI_WIDTH * MAKI_HEIGHT);
    maki_decode_options options = {0};
    options.struct_size = sizeof options;
    options.format = MAKI_FORMAT_INDEX8;
    options.progress = report_progress;
    status = indexes == NULL ? MAKI_OUT_OF_MEMORY
                             : maki_decode(data, size, indexes, (size_t)MAKI_WIDTH * MAKI_HEIGHT,
                                           &options);
  }
  if (status != MAKI_OK) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "MAKI picture: %s",
                maki_status_message(status));
    g_free(indexes);
    return -1;
  }

  gint32 image = gimp_image_new(MAKI_WIDTH, MAKI_HEIGHT, GIMP_INDEXED);
  gimp_image_set_filename(image, filename);
  gimp_image_set_colormap(image, &info.palette[0][0], MAKI_COLORS);

  gint32 layer = gimp_layer_new(image, "Background", MAKI_WIDTH, MAKI_HEIGHT, GIMP_INDEXED_IMAGE,
                                100, GIMP_LAYER_MODE_NORMAL);
  gimp_image_insert_layer(image, layer, -1, 0);
  GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
  gegl_buffer_set(buffer, GEGL_RECTANGLE(0, 0, MAKI_WIDTH, MAKI_HEIGHT), 0,
                  gimp_drawable_get_format(layer), indexes, GEGL_AUTO_ROWSTRIDE);
  g_object_unref(buffer);
  g_free(indexes);

  if (info.text_length != 0) {
    /* Read as every door reads it: one U+FFFD per byte or pair with no character. */
    char comment[MAKI_TEXT_UTF8_BYTES];
    maki_text_to_utf8(info.text, info.text_length, comment, sizeof comment);
    GimpParasite* parasite =
        gimp_parasite_new("gimp-comment", GIMP_PARASITE_PERSISTENT, strlen(comment) + 1, comment);
    gimp_image_attach_parasite(image, parasite);
    gimp_parasite_free(parasite);
  }
  gimp_progress_update(1.0);
  return image;
}

static void run(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
                GimpParam** return_vals) {
  static GimpParam values[2];
  *n_return_vals = 1;
  *return_vals = values;
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
  if (strcmp(name, SAVE_PROC) == 0) {
    maki_export_run(n_params, param, n_return_vals, values);
    return;
  }
  if (strcmp(name, LOAD_PROC) != 0 || n_params < 2) return;

  gegl_init(NULL, NULL);
  GError* error = NULL;
  gint32 image = load_image(param[1].data.d_string, &error);
  if (image != -1) {
    *n_return_vals = 2;
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    values[1].type = GIMP_PDB_IMAGE;
    values[1].data.d_image = image;
    return;
  }
  values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
  if (error != NULL) {
    /* GIMP shows the second value as the reason the file did not open. */
    *n_return_vals = 2;
    values[1].type = GIMP_PDB_STRING;
    values[1].data.d_string = error->message;
  }
}
