// The base of settings objects, behind the host's settings dialog request.
#pragma once

#include "format/result_code.h"
#include "platform/win32.h"

class SusieImageOption {
 public:
  // The module has no settings to show.
  virtual ResultCode ConfigDlg(HWND parent) {
    (void)parent;
    return kNotImplemented;
  }

 protected:
  SusieImageOption() {}
  ~SusieImageOption() = default;
};
