// The few registry edits registration makes, over one root key and a path
// under it, each answering a Win32 error code.
#pragma once

#include <windows.h>

#include <cstddef>

namespace mki_wic {

// A registry path built from parts, at most kMaxChars long; a part that
// would not fit marks the path as too long, which every edit refuses.
class KeyPath {
 public:
  static constexpr size_t kMaxChars = 400;

  explicit KeyPath(const wchar_t* first);
  KeyPath(const KeyPath& parent, const wchar_t* child);

  const wchar_t* text() const { return text_; }
  bool fits() const { return fits_; }

 private:
  void Append(const wchar_t* part);

  wchar_t text_[kMaxChars + 1] = {};
  size_t length_ = 0;
  bool fits_ = true;
};

LONG CreateRegistryKey(HKEY root, const KeyPath& path);
LONG SetStringValue(HKEY root, const KeyPath& path, const wchar_t* name, const wchar_t* value);
LONG SetDwordValue(HKEY root, const KeyPath& path, const wchar_t* name, DWORD value);
LONG SetBinaryValue(HKEY root, const KeyPath& path, const wchar_t* name, const void* data,
                    DWORD size);

bool KeyExists(HKEY root, const KeyPath& path);
// Whether the value is a REG_SZ equal to `expected`, ignoring letter case.
bool StringValueIs(HKEY root, const KeyPath& path, const wchar_t* name, const wchar_t* expected);

// Each of these treats a key or value that is not there as done.
LONG DeleteKeyTree(HKEY root, const KeyPath& path);
LONG DeleteValue(HKEY root, const KeyPath& path, const wchar_t* name);
// Deletes the key when it has no value and no subkey left.
LONG DeleteKeyIfEmpty(HKEY root, const KeyPath& path);

}  // namespace mki_wic
