// The decoder's class factory: DllGetClassObject hands it out.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "wic/com_object.h"

namespace mki_wic {

// Has no state beyond the inherited reference count, so any instance serves as well as another.
class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
 public:
  // An iid the factory lacks gives E_NOINTERFACE, and the new object is freed.
  static HRESULT Create(REFIID iid, void** object);

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  friend ComObject;
  ClassFactory() = default;
  ~ClassFactory() = default;
};

}  // namespace mki_wic
