/*
 * Compares the leading bytes with kSignature, after a size check that keeps short input from being
 * read.
 */
#include "maki/signature.h"

#include "maki/layout.h"

namespace maki {

bool HasSignature(ByteSpan data) {
  if (data.size < kSignatureBytes) return false;
  for (size_t i = 0; i < kSignatureBytes; ++i) {
    if (data.data[i] != static_cast<uint8_t>(kSignature[i])) return false;
  }
  return true;
}

}  // namespace maki
