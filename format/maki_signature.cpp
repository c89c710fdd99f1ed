#include "format/maki.h"
#include "maki/signature.h"

// The file name plays no part: MAKI v1 is told by its first six bytes alone.
int32_t Maki::IsSupported(const char*, ByteSpan header) {
  return maki::HasSignature(header) ? -1 : 0;
}
