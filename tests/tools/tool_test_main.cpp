// The tool's tests run with the module attached, as mki itself does.
#include <gtest/gtest.h>

#include "tools/mki/module_pictures.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  mki_tool::ModuleSession module;
  if (!module.attached()) return 1;
  return RUN_ALL_TESTS();
}
