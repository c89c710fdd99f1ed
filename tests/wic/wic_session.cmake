# One registration session of the WIC decoder under Wine, each step a
# process of its own as on Windows:
#
#   regsvr32 DLL                    machine-wide; then the tests of that phase
#   regsvr32 /u DLL                 then: nothing found, no key left
#   regsvr32 /n /i:user DLL         the current user's alone; its tests
#   regsvr32 /u DLL                 nothing found, no key left again
#
#   cmake -DWINE=wine -DREGSVR32=C:\...\regsvr32.exe -DDLL=... -DTEST_PROGRAM=...
#         -DFIXTURES_DIR=... -DSAMPLES_DIR=... -DREGRESSIONS_DIR=... -P wic_session.cmake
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
  execute_process(COMMAND "${WINE}" "${TEST_PROGRAM}" ${phase} "${dll_windows}"
                          "${FIXTURES_DIR}" "${SAMPLES_DIR}" "${REGRESSIONS_DIR}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(failed "${failed} '${phase} phase' (${status})" PARENT_SCOPE)
  endif()
endfunction()

# A session cut short before may have left a registration behind.
execute_process(COMMAND "${WINE}" "${REGSVR32}" /s /u "${dll_windows}")

regsvr32("register machine-wide")
run_phase(machine)
regsvr32("unregister" /u)
run_phase(unregistered)

regsvr32("register for the user" /n /i:user)
run_phase(user)
regsvr32("unregister" /u)
run_phase(unregistered)

if(failed)
  message(FATAL_ERROR "wic_session failed:${failed}")
endif()
