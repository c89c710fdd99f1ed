// What every COM object of the DLL does alike: a reference count that
// unmakes the object at zero, QueryInterface for IUnknown, Interface and the
// interfaces it derives from (Bases), and a hold on the module for as long
// as the object lives. Derived names ComObject a friend, so that Make and
// Release reach its private constructor and destructor.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <new>

#include "wic/module_lifetime.h"
#include "wic/object_memory.h"

namespace mki_wic {

template <typename Derived, typename Interface, typename... Bases>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface) ||
        ((iid == __uuidof(Bases)) || ...)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }

  ULONG STDMETHODCALLTYPE Release() override {
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0) {
      Derived* self = static_cast<Derived*>(this);
      self->~Derived();
      FreeObjectMemory(self);
    }
    return static_cast<ULONG>(refs);
  }

 protected:
  ComObject() { ModuleAddRef(); }
  ~ComObject() { ModuleRelease(); }

  // A new object with one reference, or null when memory runs out.
  template <typename... Args>
  static Derived* Make(Args... args) {
    void* memory = AllocateObjectMemory(sizeof(Derived));
    return memory == nullptr ? nullptr : new (memory) Derived(args...);
  }

  // A new object's interface `iid` in *object; the object goes with the
  // last reference to that interface.
  template <typename... Args>
  static HRESULT MakeAs(REFIID iid, void** object, Args... args) {
    Derived* made = Make(args...);
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }

 private:
  LONG refs_ = 1;
};

}  // namespace mki_wic
