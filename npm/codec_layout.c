/* Tells the JavaScript side where the fields of the library's structs lie in
 * WebAssembly memory, and which build this module is, as JSON: the wrapper
 * never copies the C layout by hand, and a module handed to it says itself
 * whether it is the SIMD build. */
#include <stddef.h>
#include <stdio.h>

#include <maki/maki.h>

typedef struct field {
  const char* name;
  size_t offset;
} field;

#define FIELD(type, name) {#name, offsetof(type, name)}

static const field info_fields[] = {
    FIELD(maki_info, struct_size), FIELD(maki_info, left),        FIELD(maki_info, top),
    FIELD(maki_info, width),       FIELD(maki_info, height),      FIELD(maki_info, x_density),
    FIELD(maki_info, y_density),   FIELD(maki_info, depth),       FIELD(maki_info, variant),
    FIELD(maki_info, text),        FIELD(maki_info, text_length), FIELD(maki_info, palette),
    FIELD(maki_info, picture_bytes), FIELD(maki_info, complete),
};

static const field options_fields[] = {
    FIELD(maki_decode_options, struct_size), FIELD(maki_decode_options, format),
    FIELD(maki_decode_options, row_order),   FIELD(maki_decode_options, stride),
    FIELD(maki_decode_options, scratch),
};

static const field picture_fields[] = {
    FIELD(maki_picture, struct_size), FIELD(maki_picture, indexes),
    FIELD(maki_picture, stride),      FIELD(maki_picture, palette),
    FIELD(maki_picture, variant),     FIELD(maki_picture, text),
    FIELD(maki_picture, text_length), FIELD(maki_picture, double_width),
};

static const field pixels_fields[] = {
    FIELD(maki_pixels, struct_size), FIELD(maki_pixels, format),
    FIELD(maki_pixels, width),       FIELD(maki_pixels, height),
    FIELD(maki_pixels, stride),      FIELD(maki_pixels, data),
    FIELD(maki_pixels, data_size),   FIELD(maki_pixels, palette),
    FIELD(maki_pixels, palette_colors),
};

typedef struct layout {
  const char* name;
  size_t size;
  const field* fields;
  size_t count;
} layout;

#define LAYOUT(name, type, fields) {name, sizeof(type), fields, sizeof fields / sizeof fields[0]}

static const layout layouts[] = {
    LAYOUT("info", maki_info, info_fields),
    LAYOUT("options", maki_decode_options, options_fields),
    LAYOUT("picture", maki_picture, picture_fields),
    LAYOUT("pixels", maki_pixels, pixels_fields),
};

/* snprintf's count, kept inside the buffer so that a cut answer stays
 * terminated instead of running past it. */
static size_t append(size_t capacity, size_t used, int wrote) {
  if (wrote < 0) return used;
  used += (size_t)wrote;
  return used < capacity ? used : capacity - 1;
}

const char* codec_layout(void) {
  static char json[1536];
  const size_t capacity = sizeof json;
  const char* simd = MKI_CODEC_SIMD ? "true" : "false";
  size_t used = append(capacity, 0, snprintf(json, capacity, "{\"simd\":%s", simd));
  for (size_t i = 0; i < sizeof layouts / sizeof layouts[0]; i++) {
    const layout* l = &layouts[i];
    used = append(capacity, used,
                  snprintf(json + used, capacity - used, ",\"%s\":{\"size\":%zu", l->name, l->size));
    for (size_t f = 0; f < l->count; f++) {
      used = append(capacity, used, snprintf(json + used, capacity - used, ",\"%s\":%zu",
                                                   l->fields[f].name, l->fields[f].offset));
    }
    used = append(capacity, used, snprintf(json + used, capacity - used, "}"));
  }
  append(capacity, used, snprintf(json + used, capacity - used, "}"));
  return json;
}
