/*
 * Makes decoders for COM, and passes a client's server locks on to the module.
 */
#include "wic/class_factory.h"

#include "wic/bitmap_decoder.h"
#include "wic/module_lifetime.h"

namespace mki_wic {

HRESULT ClassFactory::Create(REFIID iid, void** object) {
  return MakeAs(iid, object);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // A decoder cannot be part of an outer object; *object is already null here.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return BitmapDecoder::Create(iid, object);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) ModuleLock();
  else ModuleUnlock();
  return S_OK;
}

}  // namespace mki_wic
