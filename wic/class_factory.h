// The decoder's class factory: DllGetClassObject hands it out.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace mki_wic {

class ClassFactory final : public IClassFactory {
 public:
  static HRESULT Create(REFIID iid, void** object);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ClassFactory();
  ~ClassFactory();

  LONG refs_ = 1;
};

}  // namespace mki_wic
