#include "wic/name_list.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "wic/module_lifetime.h"
#include "wic/object_memory.h"

namespace mki_wic {
namespace {

class NameList final : public IEnumString {
 public:
  NameList(const wchar_t* const* names, ULONG count, ULONG position)
      : names_(names), count_(count), position_(position) {
    ModuleAddRef();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IEnumString)) {
      *object = static_cast<IEnumString*>(this);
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
      ModuleRelease();
      this->~NameList();
      FreeObjectMemory(this);
    }
    return static_cast<ULONG>(refs);
  }

  // One caller walks an enumerator, as with any IEnumString: the position
  // takes no lock.
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, LPOLESTR* out, ULONG* fetched) override {
    if (out == nullptr || (wanted > 1 && fetched == nullptr)) return E_INVALIDARG;
    ULONG given = 0;
    for (; given < wanted && position_ < count_; ++given, ++position_) {
      const size_t bytes = (std::wcslen(names_[position_]) + 1) * sizeof(wchar_t);
      out[given] = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
      if (out[given] == nullptr) {
        position_ -= given;
        while (given > 0) CoTaskMemFree(out[--given]);
        return E_OUTOFMEMORY;
      }
      std::memcpy(out[given], names_[position_], bytes);
    }
    if (fetched != nullptr) *fetched = given;
    return given == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const bool all_there = count <= count_ - position_;
    position_ = all_there ? position_ + count : count_;
    return all_there ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumString** copy) override {
    return CreateNameList(names_, count_, position_, copy);
  }

 private:
  ~NameList() = default;

  LONG refs_ = 1;
  const wchar_t* const* const names_;
  const ULONG count_;
  ULONG position_;
};

}  // namespace

HRESULT CreateNameList(const wchar_t* const* names, ULONG count, ULONG position,
                       IEnumString** list) {
  if (list == nullptr) return E_INVALIDARG;
  void* memory = AllocateObjectMemory(sizeof(NameList));
  if (memory == nullptr) return E_OUTOFMEMORY;
  *list = new (memory) NameList(names, count, position > count ? count : position);
  return S_OK;
}

}  // namespace mki_wic
