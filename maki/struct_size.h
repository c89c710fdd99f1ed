// The sizes of the caller's structs that every call accepts. A struct only
// ever grows at its end: the 1.0 size (up to its last 1.0 field) stays known
// for good, beside the size of this header's struct, and a caller's struct
// of the older size is read with the newer fields taken as zero.
#pragma once

#include <cstddef>
#include <cstring>

#include "maki/maki.h"

namespace maki {

constexpr size_t RoundUp(size_t bytes, size_t alignment) {
  return (bytes + alignment - 1) / alignment * alignment;
}

// Every 1.0 struct is aligned as its widest member, a size_t or a pointer;
// a later field may align the struct further, but not its 1.0 size.
constexpr size_t kFirstAlignment = alignof(size_t) > alignof(void*) ? alignof(size_t) : alignof(void*);

template <typename Struct>
struct StructSizes;

#define MAKI_KNOWN_STRUCT(Struct, last_field)                                         \
  template <>                                                                         \
  struct StructSizes<Struct> {                                                        \
    static constexpr size_t kFirst = RoundUp(                                         \
        offsetof(Struct, last_field) + sizeof(Struct::last_field), kFirstAlignment); \
  };
MAKI_KNOWN_STRUCT(maki_info, complete)
MAKI_KNOWN_STRUCT(maki_decode_options, scratch)
MAKI_KNOWN_STRUCT(maki_picture, double_width)
MAKI_KNOWN_STRUCT(maki_pixels, palette_colors)
#undef MAKI_KNOWN_STRUCT

// Whether the library serves a struct whose caller says it has `size` bytes.
template <typename Struct>
bool KnownSize(size_t size) {
  return size == StructSizes<Struct>::kFirst || size == sizeof(Struct);
}

// The caller's struct as this library's: its first struct_size bytes,
// zeros past them. False (and `*copy` untouched) for an unknown size.
template <typename Struct>
bool Receive(const Struct& given, Struct* copy) {
  if (!KnownSize<Struct>(given.struct_size)) return false;
  Struct received = {};
  std::memcpy(&received, &given, given.struct_size);
  *copy = received;
  return true;
}

// Writes `filled` into the caller's struct, as many bytes as it says it
// has, keeping its struct_size. False for an unknown size, nothing written.
template <typename Struct>
bool Hand(const Struct& filled, Struct* caller) {
  const size_t size = caller->struct_size;
  if (!KnownSize<Struct>(size)) return false;
  Struct out = filled;
  out.struct_size = size;
  std::memcpy(caller, &out, size);
  return true;
}

}  // namespace maki
