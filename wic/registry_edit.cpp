/*
 * Creates, reads and deletes registry keys and values, opening and closing a key handle within
 * each edit so none outlives its call. A KeyPath carries both the path text and the registry view,
 * and the view is added to the access rights whenever a key is opened, created or deleted. Writes
 * go through one helper that creates the key first. Deletions count an absent key or value as
 * success, so they can be repeated, while the reading functions reduce every failure to false.
 */
#include "wic/registry_edit.h"

#include <cwchar>

#include "wic/object_memory.h"

namespace mki_wic {
namespace {

bool IsGone(LONG error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

LONG OpenKey(HKEY root, const KeyPath& path, REGSAM access, HKEY* key) {
  if (!path.fits()) return ERROR_FILENAME_EXCED_RANGE;
  return RegOpenKeyExW(root, path.text(), 0, access | path.view(), key);
}

// Opens the key for setting values, creating it (and its missing parents)
// when not there.
LONG CreateKey(HKEY root, const KeyPath& path, HKEY* key) {
  if (!path.fits()) return ERROR_FILENAME_EXCED_RANGE;
  return RegCreateKeyExW(root, path.text(), 0, nullptr, 0, KEY_SET_VALUE | path.view(), nullptr,
                         key, nullptr);
}

LONG SetValue(HKEY root, const KeyPath& path, const wchar_t* name, DWORD type, const void* data,
              DWORD size) {
  HKEY key = nullptr;
  LONG error = CreateKey(root, path, &key);
  if (error != ERROR_SUCCESS) return error;
  error = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return error;
}

// Does not check fits() itself: both callers have already opened the path through OpenKey, which
// refuses one that is too long. RegDeleteKeyExW takes the view as an argument of its own and
// refuses a key that still has subkeys.
LONG DeleteKey(HKEY root, const KeyPath& path) {
  const LONG error = RegDeleteKeyExW(root, path.text(), path.view(), 0);
  return IsGone(error) ? ERROR_SUCCESS : error;
}

}  // namespace

KeyPath::KeyPath(const wchar_t* first, REGSAM view) : view_(view) { Append(first); }

// Copying the parent brings along its view and its fits_ flag, so a path that was once too long
// stays refused however many parts follow.
KeyPath::KeyPath(const KeyPath& parent, const wchar_t* child) : KeyPath(parent) {
  if (length_ < kMaxChars) text_[length_++] = L'\\';
  else fits_ = false;
  Append(child);
}

KeyPath KeyPath::InView(REGSAM view) const {
  KeyPath other(*this);
  other.view_ = view;
  return other;
}

void KeyPath::Append(const wchar_t* part) {
  const size_t length = std::wcslen(part);
  // length_ never exceeds kMaxChars, so the subtraction cannot wrap. With 390 characters held, a
  // part of 10 still fits and one of 11 is refused, leaving the text without it.
  if (length > kMaxChars - length_) {
    fits_ = false;
    return;
  }
  std::wmemcpy(text_ + length_, part, length);
  length_ += length;
  text_[length_] = L'\0';
}

LONG CreateRegistryKey(HKEY root, const KeyPath& path) {
  HKEY key = nullptr;
  const LONG error = CreateKey(root, path, &key);
  if (error == ERROR_SUCCESS) RegCloseKey(key);
  return error;
}

LONG SetStringValue(HKEY root, const KeyPath& path, const wchar_t* name, const wchar_t* value) {
  // The registry counts bytes and a REG_SZ includes its terminator: "abc" gives (3 + 1) * 2 = 8.
  const DWORD size = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
  return SetValue(root, path, name, REG_SZ, value, size);
}

LONG SetDwordValue(HKEY root, const KeyPath& path, const wchar_t* name, DWORD value) {
  return SetValue(root, path, name, REG_DWORD, &value, sizeof value);
}

LONG SetBinaryValue(HKEY root, const KeyPath& path, const wchar_t* name, const void* data,
                    DWORD size) {
  return SetValue(root, path, name, REG_BINARY, data, size);
}

// False also covers a key that exists but cannot be opened for reading, and a path that is too
// long.
bool KeyExists(HKEY root, const KeyPath& path) {
  HKEY key = nullptr;
  if (OpenKey(root, path, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool ValueExists(HKEY root, const KeyPath& path, const wchar_t* name) {
  HKEY key = nullptr;
  if (OpenKey(root, path, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  // With no type or data requested, this succeeds for a value of any type and size.
  const LONG error = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return error == ERROR_SUCCESS;
}

StringValue::~StringValue() { Release(); }

void StringValue::Release() {
  if (text_ != nullptr) FreeObjectMemory(text_);
  text_ = nullptr;
}

bool StringValue::Read(HKEY root, const KeyPath& path, const wchar_t* name) {
  Release();
  HKEY key = nullptr;
  if (OpenKey(root, path, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  // Without RRF_NOEXPAND a REG_EXPAND_SZ would be expanded and accepted as a REG_SZ.
  constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_NOEXPAND;
  DWORD size = 0;
  LONG error = RegGetValueW(key, nullptr, name, kFlags, nullptr, nullptr, &size);
  // The value may grow between asking its size and reading it: ask again.
  for (int attempt = 0; attempt < 4 && error == ERROR_SUCCESS; ++attempt) {
    // Room for a terminating zero the stored value may lack.
    const DWORD room = size + sizeof(wchar_t);
    // DWORD addition wraps: a size of 0xFFFFFFFE would give a room of 0.
    if (room < size) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      break;
    }
    text_ = static_cast<wchar_t*>(AllocateObjectMemory(room));
    if (text_ == nullptr) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      break;
    }
    size = room;
    error = RegGetValueW(key, nullptr, name, kFlags, nullptr, text_, &size);
    if (error != ERROR_MORE_DATA) break;
    // The buffer proved too small; it is freed before the next round overwrites text_. If the
    // attempts run out here, error may be ERROR_SUCCESS with text_ null, which is why both are
    // tested after the loop.
    Release();
    error = RegGetValueW(key, nullptr, name, kFlags, nullptr, nullptr, &size);
  }
  RegCloseKey(key);
  if (error != ERROR_SUCCESS || text_ == nullptr) {
    Release();
    return false;
  }
  return true;
}

bool StringValueIs(HKEY root, const KeyPath& path, const wchar_t* name, const wchar_t* expected) {
  StringValue value;
  return value.Read(root, path, name) && _wcsicmp(value.text(), expected) == 0;
}

LONG DeleteKeyTree(HKEY root, const KeyPath& path) {
  HKEY key = nullptr;
  LONG error = OpenKey(root, path, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE,
                       &key);
  if (IsGone(error)) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  // RegDeleteTree empties the key; the key itself goes here.
  error = RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS && !IsGone(error)) return error;
  return DeleteKey(root, path);
}

LONG DeleteValue(HKEY root, const KeyPath& path, const wchar_t* name) {
  HKEY key = nullptr;
  LONG error = OpenKey(root, path, KEY_SET_VALUE, &key);
  if (IsGone(error)) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  error = RegDeleteValueW(key, name);
  RegCloseKey(key);
  return IsGone(error) ? ERROR_SUCCESS : error;
}

LONG DeleteKeyIfEmpty(HKEY root, const KeyPath& path) {
  HKEY key = nullptr;
  LONG error = OpenKey(root, path, KEY_READ, &key);
  if (IsGone(error)) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  DWORD subkeys = 0;
  DWORD values = 0;
  error = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                           nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return error;
  // A key still in use is left alone and counts as success. Values must be checked here because
  // RegDeleteKeyExW refuses only subkeys and would delete a key together with its values.
  if (subkeys != 0 || values != 0) return ERROR_SUCCESS;
  return DeleteKey(root, path);
}

}  // namespace mki_wic
