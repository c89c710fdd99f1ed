#include "format/maki.h"
#include "maki/layout.h"
#include "maki/signature.h"

namespace maki {

bool HasSignature(ByteSpan data) {
  if (data.size < kSignatureBytes) return false;
  for (size_t i = 0; i < kSignatureBytes; ++i) {
    if (data.data[i] != static_cast<uint8_t>(kSignature[i])) return false;
  }
  return true;
}

}  // namespace maki

// The file name plays no part: MAKI v1 is told by its first six bytes alone.
int32_t Maki::IsSupported(const char*, ByteSpan header) {
  return maki::HasSignature(header) ? -1 : 0;
}
