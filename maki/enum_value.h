// A C caller may put any int in an enum of the public header (C allows it,
// and bindings from other languages pass plain numbers). In C++ reading
// such a value as the enum type is undefined, so the library reads the
// bytes as an int and checks that before it trusts the enum.
#pragma once

#include <cstring>

namespace maki {

template <typename Enum>
int EnumValue(const Enum& value) {
  static_assert(sizeof(Enum) == sizeof(int), "public enums are int-sized");
  int plain;
  std::memcpy(&plain, &value, sizeof plain);
  return plain;
}

}  // namespace maki
