#include "header_text.h"

/* glibc knows code page 932 as CP932; other iconvs may know only SHIFT_JIS. */
static gchar* convert_from_shift_jis(const gchar* text, gssize length, gsize* bytes_read,
                                     GError** error) {
  GError* first_error = NULL;
  gchar* utf8 = g_convert(text, length, "UTF-8", "CP932", bytes_read, NULL, &first_error);
  if (utf8 != NULL || !g_error_matches(first_error, G_CONVERT_ERROR, G_CONVERT_ERROR_NO_CONVERSION)) {
    if (first_error != NULL) g_propagate_error(error, first_error);
    return utf8;
  }
  g_error_free(first_error);
  return g_convert(text, length, "UTF-8", "SHIFT_JIS", bytes_read, NULL, error);
}

gchar* mki_header_text_to_utf8(const guint8* text, gsize length) {
  GString* utf8 = g_string_sized_new(length * 3);
  const gchar* rest = (const gchar*)text;
  gsize left = length;
  while (left > 0) {
    gsize bytes_read = 0;
    GError* error = NULL;
    gchar* part = convert_from_shift_jis(rest, (gssize)left, &bytes_read, &error);
    if (part != NULL) {
      g_string_append(utf8, part);
      g_free(part);
      break;
    }
    gboolean bad_byte = g_error_matches(error, G_CONVERT_ERROR, G_CONVERT_ERROR_ILLEGAL_SEQUENCE) ||
                        g_error_matches(error, G_CONVERT_ERROR, G_CONVERT_ERROR_PARTIAL_INPUT);
    g_error_free(error);
    if (!bad_byte) {
      /* No converter at all: ASCII survives, the rest becomes U+FFFD. */
      gchar* valid = g_utf8_make_valid(rest, (gssize)left);
      g_string_append(utf8, valid);
      g_free(valid);
      break;
    }
    /* The conversion stopped at bytes_read: keep what came before, replace
     * the byte there and go on after it. */
    if (bytes_read > 0) {
      gchar* good = convert_from_shift_jis(rest, (gssize)bytes_read, NULL, NULL);
      if (good != NULL) g_string_append(utf8, good);
      g_free(good);
    }
    g_string_append(utf8, "\xEF\xBF\xBD");
    rest += bytes_read + 1;
    left -= bytes_read + 1;
  }
  return g_string_free(utf8, FALSE);
}
