// Reads a MAKI v1 picture's bytes from the start of a stream: only as many
// as the picture needs, never more than the longest picture there can be.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace mki_wic {

// `buffer` holds MAKI_MAX_PICTURE_BYTES. Seeks `stream` to its start and
// reads the picture into `buffer`; `*size` gets the bytes read. S_OK once
// the whole picture is there; WINCODEC_ERR_UNKNOWNIMAGEFORMAT when the
// first bytes are not a MAKI v1 signature (a stream too short to hold one
// included), WINCODEC_ERR_BADIMAGE when the stream ends inside the picture,
// or the stream's own error.
HRESULT ReadPictureBytes(IStream* stream, uint8_t* buffer, size_t* size);

// Whether the stream's first bytes are a MAKI v1 signature; the stream's
// position is left where it was. A read error is no signature.
bool StreamHasSignature(IStream* stream);

}  // namespace mki_wic
