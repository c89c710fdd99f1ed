# The Windows side of the build: the import-filter module and the
# command-line host, dist/mki.spi and dist/spihost.exe from the 32-bit
# toolchain, dist/mki.sph and dist/spihost64.exe from the x64 one. Included
# by the top CMakeLists.txt for Windows targets (the mingw-w64 cross builds).

# Every Windows binary carries the compiler runtime inside itself: the module
# then imports from KERNEL32.dll and msvcrt.dll only, and the tools and test
# programs run under Wine without runtime DLLs beside them.
add_link_options(-static -static-libgcc -static-libstdc++)

# The same sources give the same bytes from any checkout: no path of the
# source or build tree reaches an object file (__FILE__, debug info).
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")

# A DLL's fixed preferred load address, with --enable-auto-image-base (which
# CMake's MinGW rules pass, and which hashes the output's path into the
# address) turned off again: BASE_32 from the 32-bit toolchain, BASE_64 from
# the x64 one. Each DLL of the release has its own, so that none is moved
# because another took its place.
function(mki_fixed_image_base target base_32 base_64)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(base ${base_64})
  else()
    set(base ${base_32})
  endif()
  target_link_options(${target} PRIVATE -Wl,--disable-auto-image-base "-Wl,--image-base,${base}")
endfunction()

# The ordinary heap of the module, the C runtime's.
target_sources(mki_module_core PRIVATE platform/heap_windows.cpp)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(MKI_MODULE_SUFFIX ".sph")
  set(MKI_SPIHOST_NAME spihost64)
else()
  set(MKI_MODULE_SUFFIX ".spi")
  set(MKI_SPIHOST_NAME spihost)
endif()

# The module's def file. mki.def at the top of the tree is the one list of
# exports; the 32-bit module links it as it is. x64 symbols carry no stdcall
# decoration, so the x64 module links a copy made here at configure time
# with every " = Name@N" dropped ("Name = Name@N @k" becomes "Name @k") and
# the LIBRARY name mki.sph: the same names at the same ordinals. Editing
# mki.def reconfigures.
set(MKI_DEF_SOURCE "${CMAKE_SOURCE_DIR}/mki.def")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MKI_DEF_SOURCE}")
  file(READ "${MKI_DEF_SOURCE}" def_text)
  string(REGEX REPLACE " = [A-Za-z_][A-Za-z0-9_]*@[0-9]+( @[0-9]+)" "\\1" def_text "${def_text}")
  string(REGEX REPLACE "(^|\n)LIBRARY mki\\.spi\n" "\\1LIBRARY mki.sph\n" def_text "${def_text}")
  # An export written in any other form would reach the x64 link with its
  # mapping or decoration: refuse it here.
  string(REGEX MATCH "\n[ \t]+[^;\n]*(=|[^ \t\n]@)[^\n]*" odd_line "${def_text}")
  string(STRIP "${odd_line}" odd_line)
  if(odd_line OR NOT def_text MATCHES "(^|\n)LIBRARY mki\\.sph\n")
    message(FATAL_ERROR "mki.def: no x64 def file can be made from it (${odd_line}); "
                        "exports are written \"Name = Name@N @k\" after \"LIBRARY mki.spi\"")
  endif()
  set(def_text "; Made from mki.def by cmake/windows_module.cmake for the x64 module.\n${def_text}")
  set(MKI_DEF_FILE "${CMAKE_CURRENT_BINARY_DIR}/mki64.def")
  # Written only when the text changes, so a reconfigure relinks nothing.
  set(old_def_text "")
  if(EXISTS "${MKI_DEF_FILE}")
    file(READ "${MKI_DEF_FILE}" old_def_text)
  endif()
  if(NOT old_def_text STREQUAL def_text)
    file(WRITE "${MKI_DEF_FILE}" "${def_text}")
  endif()
else()
  set(MKI_DEF_FILE "${MKI_DEF_SOURCE}")
endif()

# The release's version, 1.0.x: the project's major and minor version and
# the patch level of the Windows release. It goes into every DLL's version
# resource, and run.sh reads it from release_version in the build tree to
# name the release's zip.
set(MKI_RELEASE_MAJOR ${PROJECT_VERSION_MAJOR})
set(MKI_RELEASE_MINOR ${PROJECT_VERSION_MINOR})
set(MKI_RELEASE_PATCH 0)
set(MKI_RELEASE_VERSION "${MKI_RELEASE_MAJOR}.${MKI_RELEASE_MINOR}.${MKI_RELEASE_PATCH}")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/release_version" CONTENT "${MKI_RELEASE_VERSION}\n")
# Where users report problems, for the release's read-mes and its installer
# (run.sh reads it from report_address); empty, they name no address.
set(MKI_REPORT_ADDRESS "" CACHE STRING "the address the Windows release's read-mes give for reports")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/report_address" CONTENT "${MKI_REPORT_ADDRESS}\n")
math(EXPR MKI_MODULE_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
enable_language(RC)

# TARGET's version resource, the release's version with the DLL's own
# description, internal name and file name, from cmake/version.rc.in.
function(mki_version_resource target description internal_name file_name)
  set(MKI_RC_DESCRIPTION "${description}")
  set(MKI_RC_INTERNAL_NAME "${internal_name}")
  set(MKI_RC_FILE_NAME "${file_name}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()

# The module: all of mki_module_core (nothing in it is referenced from outside, so
# it is linked whole) behind the exports that the def file names, at the
# ordinals it gives them.
add_library(mki_module SHARED "${MKI_DEF_FILE}")
mki_version_resource(mki_module "MAKI v1 import filter for Susie (${MKI_MODULE_BITS}-bit)" mki
                     "mki${MKI_MODULE_SUFFIX}")
target_link_libraries(mki_module PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mki_module_core>")
# The benchmark's build of the module also exports MkiBenchKernelSet, which
# picks the decoder's kernel set (plugin/bench_entry.cpp); a released module
# has no such entry.
option(MKI_MODULE_BENCH_ENTRY "Export the kernel-set choice from the module (benchmark builds only)" OFF)
if(MKI_MODULE_BENCH_ENTRY)
  target_sources(mki_module PRIVATE plugin/bench_entry.cpp)
endif()
# Release modules go out without symbols: most of their size would be the
# statically linked runtime's.
target_link_options(mki_module PRIVATE "$<$<CONFIG:Release,MinSizeRel>:-s>")
# No link time in the PE header: the same sources give the same bytes, so
# the release zip made from them is the same too.
target_link_options(mki_module PRIVATE -Wl,--no-insert-timestamp)
mki_fixed_image_base(mki_module 0x6e400000 0x26e400000)
set_target_properties(mki_module PROPERTIES
  LINKER_LANGUAGE CXX
  OUTPUT_NAME mki
  PREFIX ""
  SUFFIX "${MKI_MODULE_SUFFIX}"
  RUNTIME_OUTPUT_DIRECTORY "${MKI_DIST_DIR}"
  # The import library is of no use to hosts; it stays in the build tree.
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
)

# spihost: loads any import filter the way a viewer does and writes the
# decoded picture as a BMP. Host code only: it shares nothing with the module.
# A 64-bit host loads only 64-bit modules, hence spihost64.exe for mki.sph.
add_executable(spihost tests/module/spihost/spihost.cpp)
target_include_directories(spihost PRIVATE "${CMAKE_SOURCE_DIR}")
# wmain: the file names come as UTF-16, whatever the system's code page.
target_link_options(spihost PRIVATE -municode)
set_target_properties(spihost PROPERTIES
  OUTPUT_NAME ${MKI_SPIHOST_NAME}
  RUNTIME_OUTPUT_DIRECTORY "${MKI_DIST_DIR}")
