/* Saving a pixbuf as a MAKI v1 picture: gdk_pixbuf_save(pixbuf, name,
 * "mki", "text", ..., "variant", "A" or "B", "double-width", "0" or "1",
 * NULL). A pixbuf MAKI cannot hold as it is (not 640 x 400, more than 16
 * colours, alpha that is not opaque) is refused, never made to fit. */
#ifndef MKI_GDK_PIXBUF_SAVER_H
#define MKI_GDK_PIXBUF_SAVER_H

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <stdio.h>

gboolean mki_save_to_callback(GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf* pixbuf,
                              gchar** keys, gchar** values, GError** error);
gboolean mki_save(FILE* file, GdkPixbuf* pixbuf, gchar** keys, gchar** values, GError** error);
gboolean mki_is_save_option_supported(const gchar* key);

#endif
