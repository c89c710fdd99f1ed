# find_package(maki): maki::maki_shared (libmaki.so), maki::maki_static
# (libmaki.a, which needs the C++ runtime at link time), and maki::maki, the
# short name of the shared one.
include("${CMAKE_CURRENT_LIST_DIR}/makiTargets.cmake")
if(NOT TARGET maki::maki)
  add_library(maki::maki INTERFACE IMPORTED)
  set_target_properties(maki::maki PROPERTIES INTERFACE_LINK_LIBRARIES maki::maki_shared)
endif()
