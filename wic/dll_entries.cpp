// The DLL's five entries: COM's two, regsvr32's three.
//
//   regsvr32 mki-wic64.dll              machine-wide (as administrator), else
//                                       for the current user
//   regsvr32 /n /i:user mki-wic64.dll   for the current user only
//   regsvr32 /u mki-wic64.dll           removes both registrations
//   regsvr32 /u /n /i:user ...          removes the current user's only
#include <windows.h>

#include <cwchar>

#include "wic/class_factory.h"
#include "wic/guids.h"
#include "wic/module_lifetime.h"
#include "wic/registration.h"

using mki_wic::RegistrationScope;

namespace {

HRESULT RegisterIn(RegistrationScope scope) {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(mki_wic::ModuleHandle(), path, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return mki_wic::RegisterDecoder(scope, path);
}

bool IsAccessDenied(HRESULT hr) { return hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED); }

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    mki_wic::SetModuleHandle(instance);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid != mki_wic::kDecoderClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return mki_wic::ClassFactory::Create(iid, object);
}

STDAPI DllCanUnloadNow() { return mki_wic::ModuleInUse() ? S_FALSE : S_OK; }

// Machine-wide when the process may write there; otherwise (no
// administrator, or not elevated) for the current user.
STDAPI DllRegisterServer() {
  const HRESULT hr = RegisterIn(RegistrationScope::kMachine);
  return IsAccessDenied(hr) ? RegisterIn(RegistrationScope::kUser) : hr;
}

// Both registrations go; a machine-wide one that is not there needs no
// administrator to remove.
STDAPI DllUnregisterServer() {
  HRESULT machine = mki_wic::UnregisterDecoder(RegistrationScope::kMachine);
  if (IsAccessDenied(machine) && !mki_wic::IsRegistered(RegistrationScope::kMachine)) {
    machine = S_OK;
  }
  const HRESULT user = mki_wic::UnregisterDecoder(RegistrationScope::kUser);
  return FAILED(machine) ? machine : user;
}

// regsvr32 /i:user or /i:machine (with /n, alone); no text means what
// DllRegisterServer and DllUnregisterServer do.
STDAPI DllInstall(BOOL install, LPCWSTR command_line) {
  if (command_line == nullptr || *command_line == L'\0') {
    return install ? DllRegisterServer() : DllUnregisterServer();
  }
  RegistrationScope scope;
  if (_wcsicmp(command_line, L"user") == 0) scope = RegistrationScope::kUser;
  else if (_wcsicmp(command_line, L"machine") == 0) scope = RegistrationScope::kMachine;
  else return E_INVALIDARG;
  return install ? RegisterIn(scope) : mki_wic::UnregisterDecoder(scope);
}

}  // extern "C"
