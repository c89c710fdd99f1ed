# The Windows side of the build: the import-filter module dist/mki.spi and
# the command-line host dist/spihost.exe. Included by the top CMakeLists.txt
# for Windows targets (the mingw-w64 cross builds).

# Every Windows binary carries the compiler runtime inside itself: the module
# then imports from KERNEL32.dll and msvcrt.dll only, and the tools and test
# programs run under Wine without runtime DLLs beside them.
add_link_options(-static -static-libgcc -static-libstdc++)

# The ordinary heap of the module, the C runtime's.
target_sources(mki_core PRIVATE platform/heap_windows.cpp)

# The module: all of mki_core (nothing in it is referenced from outside, so
# it is linked whole) behind the exports that mki.def names. The def file
# maps each plain export name onto its stdcall symbol and fixes ordinals 1-7.
add_library(mki_module SHARED "${CMAKE_SOURCE_DIR}/mki.def")
target_link_libraries(mki_module PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mki_core>")
# Release modules go out without symbols: most of their size would be the
# statically linked runtime's.
target_link_options(mki_module PRIVATE "$<$<CONFIG:Release,MinSizeRel>:-s>")
set_target_properties(mki_module PROPERTIES
  LINKER_LANGUAGE CXX
  OUTPUT_NAME mki
  PREFIX ""
  SUFFIX ".spi"
  RUNTIME_OUTPUT_DIRECTORY "${MKI_DIST_DIR}"
  # The import library is of no use to hosts; it stays in the build tree.
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
)

# spihost: loads any import filter the way a viewer does and writes the
# decoded picture as a BMP. Host code only: it shares nothing with the module.
add_executable(spihost tools/spihost/spihost.cpp)
target_include_directories(spihost PRIVATE "${CMAKE_SOURCE_DIR}")
set_target_properties(spihost PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${MKI_DIST_DIR}")
