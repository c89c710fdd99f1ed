#include "wic/stream_input.h"

#include <wincodec.h>

#include "maki/maki.h"

namespace mki_wic {
namespace {

HRESULT SeekToStart(IStream* stream) {
  LARGE_INTEGER zero = {};
  return stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// Reads until `*size` reaches `wanted` or the stream has no more. A stream
// may hand out fewer bytes than asked at a time.
HRESULT ReadUpTo(IStream* stream, uint8_t* buffer, size_t wanted, size_t* size) {
  while (*size < wanted) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(buffer + *size, static_cast<ULONG>(wanted - *size), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    *size += got;
  }
  return S_OK;
}

}  // namespace

HRESULT ReadPictureBytes(IStream* stream, uint8_t* buffer, size_t* size) {
  *size = 0;
  HRESULT hr = SeekToStart(stream);
  if (FAILED(hr)) return hr;
  // The first step reads the header, the palette and flag_a; each answer of
  // maki_needed_bytes after that is the least the picture can still take.
  size_t wanted = maki_needed_bytes(buffer, 0);
  hr = ReadUpTo(stream, buffer, wanted, size);
  if (FAILED(hr)) return hr;
  if (!maki_probe(buffer, *size)) return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
  while (*size == wanted) {
    const size_t needed = maki_needed_bytes(buffer, *size);
    if (needed <= *size) return S_OK;
    wanted = needed;
    hr = ReadUpTo(stream, buffer, wanted, size);
    if (FAILED(hr)) return hr;
  }
  return WINCODEC_ERR_BADIMAGE;
}

bool StreamHasSignature(IStream* stream) {
  LARGE_INTEGER zero = {};
  ULARGE_INTEGER position = {};
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position))) return false;
  uint8_t signature[MAKI_SIGNATURE_BYTES];
  size_t size = 0;
  const bool found = SUCCEEDED(SeekToStart(stream)) &&
                     SUCCEEDED(ReadUpTo(stream, signature, sizeof signature, &size)) &&
                     maki_probe(signature, size);
  LARGE_INTEGER back;
  back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return found;
}

}  // namespace mki_wic
