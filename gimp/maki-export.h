/* The plug-in's export procedure, file-maki-save: 640 x 400 images of at
 * most 16 opaque colours, the image comment as the header text, the
 * variant and the double-width mark as options. */
#ifndef MKI_GIMP_MAKI_EXPORT_H
#define MKI_GIMP_MAKI_EXPORT_H

#include <libgimp/gimp.h>

#define SAVE_PROC "file-maki-save"

/* Registers the procedure and its file handler, from the plug-in's query. */
void maki_export_query(void);

/* Runs it; `values` is the plug-in's return array, its status set. */
void maki_export_run(gint n_params, const GimpParam* param, gint* n_return_vals,
                     GimpParam* values);

#endif
