/*
 * Walks an array of names through COM's string enumerator interface. The array is borrowed, so an
 * enumerator and its clones read the same texts and differ only in position, which stays between 0
 * and the count. Next hands out CoTaskMemAlloc copies that the caller frees. CreateNameList makes
 * the first enumerator and, through Clone, each copy.
 */
#include "wic/name_list.h"

#include <cstring>
#include <cwchar>

#include "wic/com_object.h"

namespace mki_wic {
namespace {

class NameList final : public ComObject<NameList, IEnumString> {
 public:
  using ComObject::Make;

  // One caller walks an enumerator, as with any IEnumString: the position
  // takes no lock.
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, LPOLESTR* out, ULONG* fetched) override {
    if (out == nullptr || (wanted > 1 && fetched == nullptr)) return E_INVALIDARG;
    ULONG given = 0;
    for (; given < wanted && position_ < count_; ++given, ++position_) {
      const size_t bytes = (std::wcslen(names_[position_]) + 1) * sizeof(wchar_t);
      out[given] = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
      if (out[given] == nullptr) {
        // Undoes the whole call: if the third copy fails at position 5, the position returns to 3
        // and both earlier copies are freed.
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
    // Compares with what is left because position_ + count could wrap: at 3 of 5, skipping 4
    // exceeds 2, so the position stops at 5.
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
  friend ComObject;
  NameList(const wchar_t* const* names, ULONG count, ULONG position)
      : names_(names), count_(count), position_(position) {}
  ~NameList() = default;

  const wchar_t* const* const names_;
  const ULONG count_;
  ULONG position_;
};

}  // namespace

HRESULT CreateNameList(const wchar_t* const* names, ULONG count, ULONG position,
                       IEnumString** list) {
  if (list == nullptr) return E_INVALIDARG;
  *list = NameList::Make(names, count, position > count ? count : position);
  return *list == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace mki_wic
