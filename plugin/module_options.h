#pragma once

#include "format/maki_opt.h"

// The module's one settings object: created on process attach, deleted on
// detach, only read in between, so every thread may use it.
extern MakiOpt* module_options;
