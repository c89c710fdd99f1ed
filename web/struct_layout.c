/* Tells the JavaScript side where the fields of maki_info and
 * maki_decode_options lie in WebAssembly memory, as JSON, so that the page
 * never copies the C layout by hand. */
#include <stddef.h>
#include <stdio.h>

#include <maki/maki.h>

/* The compiler works out each offset here, so the numbers hold only for the target this is built
   for. Two constant tables pair member names with offsets, and one function prints them into a
   single static buffer, passing the length used so far from step to step. */
typedef struct field {
  const char* name;
  size_t offset;
} field;

/* INFO_FIELD(left) becomes {"left", offsetof(maki_info, left)}, so a renamed member stops the
   build instead of leaving a stale name. */
#define INFO_FIELD(name) {#name, offsetof(maki_info, name)}
#define OPTIONS_FIELD(name) {#name, offsetof(maki_decode_options, name)}

static const field info_fields[] = {
    INFO_FIELD(struct_size), INFO_FIELD(left),      INFO_FIELD(top),         INFO_FIELD(width),
    INFO_FIELD(height),    INFO_FIELD(x_density),   INFO_FIELD(y_density),
    INFO_FIELD(depth),     INFO_FIELD(variant),     INFO_FIELD(text),
    INFO_FIELD(text_length), INFO_FIELD(palette),   INFO_FIELD(picture_bytes),
    INFO_FIELD(complete),
};

static const field options_fields[] = {
    OPTIONS_FIELD(struct_size), OPTIONS_FIELD(format),   OPTIONS_FIELD(row_order), OPTIONS_FIELD(stride),
    OPTIONS_FIELD(progress), OPTIONS_FIELD(progress_user_data), OPTIONS_FIELD(scratch),
};

/* Appends "name":{"size":N,"field":offset,...} at json + used. */
static size_t append_struct(char* json, size_t capacity, size_t used, const char* name,
                            size_t size, const field* fields, size_t count) {
  /* The size comes first, so every field after it can start with a comma. */
  used += (size_t)snprintf(json + used, capacity - used, "\"%s\":{\"size\":%zu", name, size);
  /* snprintf returns the length it wanted, so cut text can take used past capacity; stopping there
     keeps the unsigned capacity - used from wrapping. */
  for (size_t i = 0; i < count && used < capacity; i++) {
    used += (size_t)snprintf(json + used, capacity - used, ",\"%s\":%zu", fields[i].name,
                             fields[i].offset);
  }
  if (used < capacity) used += (size_t)snprintf(json + used, capacity - used, "}");
  return used;
}

const char* web_struct_layout(void) {
  /* Static, so the returned pointer outlives the call; each call rewrites the same text. */
  static char json[640];
  size_t used = (size_t)snprintf(json, sizeof json, "{");
  used = append_struct(json, sizeof json, used, "info", sizeof(maki_info), info_fields,
                       sizeof info_fields / sizeof info_fields[0]);
  used += (size_t)snprintf(json + used, sizeof json - used, ",");
  used = append_struct(json, sizeof json, used, "options", sizeof(maki_decode_options),
                       options_fields, sizeof options_fields / sizeof options_fields[0]);
  snprintf(json + used, sizeof json - used, "}");
  return json;
}
