// The one place the code base meets the Windows API. On Windows it is the
// real <windows.h>; elsewhere it is the small stand-in in this folder, which
// declares just the types and functions the module uses.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/stand_in/windows_api.h"
#endif
