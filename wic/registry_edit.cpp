#include "wic/registry_edit.h"

#include <cwchar>

namespace mki_wic {
namespace {

bool IsGone(LONG error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

LONG SetValue(HKEY root, const KeyPath& path, const wchar_t* name, DWORD type, const void* data,
              DWORD size) {
  if (!path.fits()) return ERROR_FILENAME_EXCED_RANGE;
  HKEY key = nullptr;
  LONG error = RegCreateKeyExW(root, path.text(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                               nullptr);
  if (error != ERROR_SUCCESS) return error;
  error = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return error;
}

}  // namespace

KeyPath::KeyPath(const wchar_t* first) { Append(first); }

KeyPath::KeyPath(const KeyPath& parent, const wchar_t* child) : KeyPath(parent) {
  if (length_ < kMaxChars) text_[length_++] = L'\\';
  else fits_ = false;
  Append(child);
}

void KeyPath::Append(const wchar_t* part) {
  const size_t length = std::wcslen(part);
  if (length > kMaxChars - length_) {
    fits_ = false;
    return;
  }
  std::wmemcpy(text_ + length_, part, length);
  length_ += length;
  text_[length_] = L'\0';
}

LONG CreateRegistryKey(HKEY root, const KeyPath& path) {
  if (!path.fits()) return ERROR_FILENAME_EXCED_RANGE;
  HKEY key = nullptr;
  const LONG error =
      RegCreateKeyExW(root, path.text(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (error == ERROR_SUCCESS) RegCloseKey(key);
  return error;
}

LONG SetStringValue(HKEY root, const KeyPath& path, const wchar_t* name, const wchar_t* value) {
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

bool KeyExists(HKEY root, const KeyPath& path) {
  HKEY key = nullptr;
  if (!path.fits() || RegOpenKeyExW(root, path.text(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

bool StringValueIs(HKEY root, const KeyPath& path, const wchar_t* name, const wchar_t* expected) {
  wchar_t value[KeyPath::kMaxChars + 1] = {};
  DWORD size = sizeof value - sizeof(wchar_t);  // room kept for a terminating zero
  DWORD type = 0;
  if (!path.fits() || RegGetValueW(root, path.text(), name, RRF_RT_REG_SZ | RRF_NOEXPAND, &type,
                                   value, &size) != ERROR_SUCCESS) {
    return false;
  }
  return _wcsicmp(value, expected) == 0;
}

LONG DeleteKeyTree(HKEY root, const KeyPath& path) {
  if (!path.fits()) return ERROR_FILENAME_EXCED_RANGE;
  const LONG error = RegDeleteTreeW(root, path.text());
  if (error == ERROR_SUCCESS || IsGone(error)) {
    // RegDeleteTree empties the key; the key itself goes here.
    const LONG deleted = RegDeleteKeyW(root, path.text());
    return (deleted == ERROR_SUCCESS || IsGone(deleted)) ? ERROR_SUCCESS : deleted;
  }
  return error;
}

LONG DeleteValue(HKEY root, const KeyPath& path, const wchar_t* name) {
  if (!path.fits()) return ERROR_FILENAME_EXCED_RANGE;
  HKEY key = nullptr;
  LONG error = RegOpenKeyExW(root, path.text(), 0, KEY_SET_VALUE, &key);
  if (IsGone(error)) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  error = RegDeleteValueW(key, name);
  RegCloseKey(key);
  return IsGone(error) ? ERROR_SUCCESS : error;
}

LONG DeleteKeyIfEmpty(HKEY root, const KeyPath& path) {
  if (!path.fits()) return ERROR_FILENAME_EXCED_RANGE;
  HKEY key = nullptr;
  LONG error = RegOpenKeyExW(root, path.text(), 0, KEY_READ, &key);
  if (IsGone(error)) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  DWORD subkeys = 0;
  DWORD values = 0;
  error = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                           nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return error;
  if (subkeys != 0 || values != 0) return ERROR_SUCCESS;
  error = RegDeleteKeyW(root, path.text());
  return IsGone(error) ? ERROR_SUCCESS : error;
}

}  // namespace mki_wic
