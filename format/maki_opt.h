// The settings of the MAKI format: none, so the settings dialog answers
// "not implemented". The module keeps exactly one while it is loaded.
#pragma once

#include "format/susie_image_option.h"

// final: the module destroys it by its own type, never through the base.
class MakiOpt final : public SusieImageOption {
 public:
  MakiOpt() {}
};
