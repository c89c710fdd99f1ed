// The settings of the MAKI format: none, so the settings dialog answers
// "not implemented". The module keeps exactly one while it is loaded.
#pragma once

#include "format/susie_image_option.h"

class MakiOpt : public SusieImageOption {
 public:
  MakiOpt() {}
};
