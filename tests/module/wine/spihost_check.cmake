# Runs spihost (spihost.exe or spihost64.exe) on a fixture under Wine, the
# way a person would: once under a Japanese file name, where it must take
# the Unicode entries, and once with --ansi under a plain name. Both runs
# must succeed and write the same BMP, of the size a 640x400 4-bit picture
# with its 16-colour table has.
#
#   cmake -DWINE=wine -DSPIHOST=spihost64.exe -DPLUGIN=mki.sph
#         -DFIXTURE=flat.mki -DWORK_DIR=dir -P spihost_check.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var WINE SPIHOST PLUGIN FIXTURE WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "spihost_check: ${var} not given")
  endif()
endforeach()

# File header 14, BITMAPINFOHEADER 40, 16 colours of 4 bytes, 320 x 400 bytes.
math(EXPR want_bmp_bytes "14 + 40 + 16 * 4 + 320 * 400")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(japanese_name "${WORK_DIR}/さくら桜.mki")
set(plain_name "${WORK_DIR}/plain.mki")
file(COPY_FILE "${FIXTURE}" "${japanese_name}")
file(COPY_FILE "${FIXTURE}" "${plain_name}")

set(failures "")

# run(LABEL BMP WANT_ENTRIES ARGS...): spihost ARGS must exit 0, say it used
# the WANT_ENTRIES entries, and write BMP.
function(run label bmp want_entries)
  execute_process(
    COMMAND ${WINE} "${SPIHOST}" ${ARGN}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  message(STATUS "${label}:\n${output}")
  set(problems "")
  if(NOT status EQUAL 0)
    string(APPEND problems " exit status ${status};")
  endif()
  if(NOT output MATCHES "\nentries: ${want_entries} ")
    string(APPEND problems " not the ${want_entries} entries;")
  endif()
  if(NOT EXISTS "${bmp}")
    string(APPEND problems " no ${bmp};")
  else()
    file(SIZE "${bmp}" bytes)
    if(NOT bytes EQUAL want_bmp_bytes)
      string(APPEND problems " a BMP of ${bytes} bytes, want ${want_bmp_bytes};")
    endif()
  endif()
  if(problems)
    set(failures "${failures}\n  ${label}:${problems}" PARENT_SCOPE)
  endif()
endfunction()

run("Japanese name" "${WORK_DIR}/画像.bmp" Unicode
    "${PLUGIN}" "${japanese_name}" "${WORK_DIR}/画像.bmp")
run("plain name, --ansi" "${WORK_DIR}/plain.bmp" ANSI
    --ansi "${PLUGIN}" "${plain_name}" "${WORK_DIR}/plain.bmp")

if(NOT failures AND EXISTS "${WORK_DIR}/画像.bmp" AND EXISTS "${WORK_DIR}/plain.bmp")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/画像.bmp" "${WORK_DIR}/plain.bmp"
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    string(APPEND failures "\n  the two BMPs differ")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "spihost:${failures}")
endif()
