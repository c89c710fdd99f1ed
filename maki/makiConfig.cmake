# find_package(maki): maki::maki (libmaki.so) and maki::maki_static (libmaki.a,
# which needs the C++ runtime at link time).
include("${CMAKE_CURRENT_LIST_DIR}/makiTargets.cmake")
