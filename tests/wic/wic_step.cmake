# One step of a registration session of the WIC decoder under Wine, each a
# process of its own as on Windows; ctest runs the steps in order (see
# CMakeLists.txt), so that a failure names the behaviour that broke.
#
#   -DSTEP=register    regsvr32 /u (what a run cut short left), then
#                      regsvr32 ${REGSVR32_ARGS}
#   -DSTEP=tests       the test program's PHASE, only the gtest suites in FILTER
#   -DSTEP=unregister  regsvr32 /u, then the "unregistered" phase
#   -DSTEP=others      other programs' .mki values planted, the DLL registered
#                      and unregistered around them, each time checked, and
#                      the planted values removed again
#
#   cmake -DSTEP=... -DWINE=wine -DREGSVR32=C:\...\regsvr32.exe -DDLL=...
#         -DTEST_PROGRAM=... -DFIXTURES_DIR=... -DSAMPLES_DIR=... -DREGRESSIONS_DIR=...
#         [-DPHASE=... -DFILTER=... -DREGSVR32_ARGS=...] -P wic_step.cmake
cmake_minimum_required(VERSION 3.25)

# The DLL as a Windows path on Wine's Z: drive (the whole Linux tree), so
# that what regsvr32 records is a path Windows programs read.
string(REPLACE "/" "\\" dll_windows "Z:${DLL}")
set(failed "")

function(regsvr32 what)
  execute_process(COMMAND "${WINE}" "${REGSVR32}" /s ${ARGN} "${dll_windows}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(failed "${failed} '${what}' (regsvr32 ${ARGN}: ${status})" PARENT_SCOPE)
  endif()
endfunction()

function(run_phase phase)
  set(filter "")
  if(ARGN)
    set(filter "--gtest_filter=${ARGN}")
  endif()
  execute_process(COMMAND "${WINE}" "${TEST_PROGRAM}" ${filter} ${phase} "${dll_windows}"
                          "${FIXTURES_DIR}" "${SAMPLES_DIR}" "${REGRESSIONS_DIR}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(failed "${failed} '${phase} phase' (${status})" PARENT_SCOPE)
  endif()
endfunction()

if(STEP STREQUAL "register")
  message(STATUS "exercised: WIC decoder ${DLL}")
  execute_process(COMMAND "${WINE}" "${REGSVR32}" /s /u "${dll_windows}")
  separate_arguments(args NATIVE_COMMAND "${REGSVR32_ARGS}")
  regsvr32("register" ${args})
elseif(STEP STREQUAL "tests")
  run_phase(${PHASE} "${FILTER}")
elseif(STEP STREQUAL "unregister")
  regsvr32("unregister" /u)
  run_phase(unregistered)
elseif(STEP STREQUAL "others")
  execute_process(COMMAND "${WINE}" "${REGSVR32}" /s /u "${dll_windows}")
  run_phase(others_planted)
  regsvr32("register machine-wide")
  run_phase(others_registered)
  regsvr32("register for the user" /n /i:user)
  run_phase(others_registered)
  regsvr32("unregister" /u)
  run_phase(others_unregistered)
  # Whatever failed, the planted values go.
  run_phase(others_removed)
else()
  message(FATAL_ERROR "wic_step.cmake: unknown STEP '${STEP}'")
endif()

if(failed)
  message(FATAL_ERROR "wic ${STEP} failed:${failed}")
endif()
