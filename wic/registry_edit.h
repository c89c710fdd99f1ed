// The few registry edits registration makes, over one root key and a path
// under it, each answering a Win32 error code.
#pragma once

#include <windows.h>

#include <cstddef>

namespace mki_wic {

// A registry path built from parts, at most kMaxChars long; a part that
// would not fit marks the path as too long, which every edit refuses. It
// names the key in one registry view (KEY_WOW64_32KEY, KEY_WOW64_64KEY, or
// 0 for the process's own); a path built from it keeps that view.
class KeyPath {
 public:
  static constexpr size_t kMaxChars = 400;

  explicit KeyPath(const wchar_t* first, REGSAM view = 0);
  KeyPath(const KeyPath& parent, const wchar_t* child);

  const wchar_t* text() const { return text_; }
  bool fits() const { return fits_; }
  REGSAM view() const { return view_; }
  // The same path in another view.
  KeyPath InView(REGSAM view) const;

 private:
  void Append(const wchar_t* part);

  wchar_t text_[kMaxChars + 1] = {};
  size_t length_ = 0;
  bool fits_ = true;
  REGSAM view_ = 0;
};

LONG CreateRegistryKey(HKEY root, const KeyPath& path);
LONG SetStringValue(HKEY root, const KeyPath& path, const wchar_t* name, const wchar_t* value);
LONG SetDwordValue(HKEY root, const KeyPath& path, const wchar_t* name, DWORD value);
LONG SetBinaryValue(HKEY root, const KeyPath& path, const wchar_t* name, const void* data,
                    DWORD size);

bool KeyExists(HKEY root, const KeyPath& path);
bool ValueExists(HKEY root, const KeyPath& path, const wchar_t* name);
// Whether the value is a REG_SZ equal to `expected`, ignoring letter case.
bool StringValueIs(HKEY root, const KeyPath& path, const wchar_t* name, const wchar_t* expected);
// A REG_SZ value of any length the registry holds, read into memory of its
// own from the process heap and freed with the object.
class StringValue {
 public:
  StringValue() = default;
  ~StringValue();
  StringValue(const StringValue&) = delete;
  StringValue& operator=(const StringValue&) = delete;

  // Whether the value is there, a REG_SZ, and could be read whole.
  bool Read(HKEY root, const KeyPath& path, const wchar_t* name);
  // The text read last, "" before any.
  const wchar_t* text() const { return text_ != nullptr ? text_ : L""; }

 private:
  void Release();

  wchar_t* text_ = nullptr;
};

// Each of these treats a key or value that is not there as done.
LONG DeleteKeyTree(HKEY root, const KeyPath& path);
LONG DeleteValue(HKEY root, const KeyPath& path, const wchar_t* name);
// Deletes the key when it has no value and no subkey left.
LONG DeleteKeyIfEmpty(HKEY root, const KeyPath& path);

}  // namespace mki_wic
