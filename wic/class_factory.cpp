#include "wic/class_factory.h"

#include <new>

#include "wic/bitmap_decoder.h"
#include "wic/module_lifetime.h"
#include "wic/object_memory.h"

namespace mki_wic {

HRESULT ClassFactory::Create(REFIID iid, void** object) {
  void* memory = AllocateObjectMemory(sizeof(ClassFactory));
  if (memory == nullptr) return E_OUTOFMEMORY;
  ClassFactory* factory = new (memory) ClassFactory;
  const HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

ClassFactory::ClassFactory() { ModuleAddRef(); }
ClassFactory::~ClassFactory() { ModuleRelease(); }

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG ClassFactory::Release() {
  const LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) {
    this->~ClassFactory();
    FreeObjectMemory(this);
  }
  return static_cast<ULONG>(refs);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return BitmapDecoder::Create(iid, object);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) ModuleAddRef();
  else ModuleRelease();
  return S_OK;
}

}  // namespace mki_wic
