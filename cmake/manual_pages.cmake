# Manual pages of the mki converter, made by help2man from its own help:
# mki(1) for the program and mki-info(1), mki-decode(1), mki-encode(1) for
# its commands, installed with the "desktop" component. On by default where
# help2man is installed (and the converter is built without sanitizers,
# whose runtime would print into the page).
include(GNUInstallDirs)
find_program(MKI_HELP2MAN help2man)
set(mki_pages_possible OFF)
if(MKI_HELP2MAN AND TARGET mki AND NOT MKI_SANITIZE AND NOT MKI_FUZZ)
  set(mki_pages_possible ON)
endif()
option(MKI_MANUAL_PAGES "Make and install the converter's manual pages (needs help2man)"
       ${mki_pages_possible})
if(NOT MKI_MANUAL_PAGES)
  return()
endif()
if(NOT MKI_HELP2MAN OR NOT TARGET mki)
  message(FATAL_ERROR "MKI_MANUAL_PAGES needs help2man and the converter (MKI_CONVERTER)")
endif()

set(mki_pages_dir "${CMAKE_BINARY_DIR}/manual_pages")
file(MAKE_DIRECTORY "${mki_pages_dir}")
set(mki_pages)
# Each page's SEE ALSO section: the other pages, never the page itself.
set(mki_page_names mki mki-info mki-decode mki-encode)
# Each page as NAME=SUMMARY; mki-COMMAND is the page of `mki COMMAND`.
foreach(entry
    "mki=show, decode and write MAKI v1 pictures"
    "mki-info=show what MAKI v1 pictures' headers say"
    "mki-decode=decode MAKI v1 pictures to PNG or BMP"
    "mki-encode=write a picture (PNG, JPEG, GIF, BMP, WebP, TIFF) as MAKI v1")
  string(REGEX REPLACE "=.*" "" page "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" summary "${entry}")
  string(REGEX REPLACE "^mki-?" "" command "${page}")
  set(see_also "${mki_pages_dir}/${page}.see_also.h2m")
  set(others ${mki_page_names})
  list(REMOVE_ITEM others "${page}")
  list(TRANSFORM others APPEND " (1)")
  list(TRANSFORM others PREPEND ".BR ")
  list(JOIN others ",\n" others)
  file(WRITE "${see_also}" "[SEE ALSO]\n${others}\n")
  # help2man runs a program with --help: for a command, a script that
  # runs `mki COMMAND --help` under the page's name.
  set(script "${mki_pages_dir}/${page}")
  file(GENERATE OUTPUT "${script}"
       CONTENT "#!/bin/sh\nexec \"$<TARGET_FILE:mki>\" ${command} \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  add_custom_command(
    OUTPUT "${mki_pages_dir}/${page}.1"
    COMMAND "${MKI_HELP2MAN}" --no-info --no-discard-stderr --name "${summary}"
            --version-string "${PROJECT_VERSION}" --include "${see_also}"
            --output "${mki_pages_dir}/${page}.1" "${script}"
    DEPENDS mki "${see_also}"
    VERBATIM)
  list(APPEND mki_pages "${mki_pages_dir}/${page}.1")
endforeach()
add_custom_target(mki_manual_pages ALL DEPENDS ${mki_pages})
install(FILES ${mki_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT desktop)

# Their test (tests/converter/manual_pages_test.py), with the converter's.
if(MKI_TESTS)
  add_test(NAME converter.manual_pages
    COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/converter/manual_pages_test.py")
  set_tests_properties(converter.manual_pages PROPERTIES
    ENVIRONMENT "MKI_MANUAL_PAGES_DIR=${mki_pages_dir};PYTHONDONTWRITEBYTECODE=1")
endif()
