/* The header text of a MAKI picture as UTF-8 for a pixbuf option. */
#ifndef MKI_GDK_PIXBUF_HEADER_TEXT_H
#define MKI_GDK_PIXBUF_HEADER_TEXT_H

#include <glib.h>

/* The bytes read as Shift_JIS (Windows' code page 932, as PC-98 programs
 * wrote it); a byte that starts no character becomes U+FFFD, so the answer
 * is always valid UTF-8. Free it with g_free. */
G_GNUC_INTERNAL gchar* mki_header_text_to_utf8(const guint8* text, gsize length);

#endif
