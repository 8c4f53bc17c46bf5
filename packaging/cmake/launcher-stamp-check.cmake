# The step that launcher_stamp_add(... STRICT) runs after making a launcher:
# `launcher-stamp check` on it, and on any finding the launcher is removed
# and the build fails, so that no launcher with a warning is left looking
# up to date.
#
#   cmake -DLAUNCHER_STAMP=PROGRAM -DLAUNCHER=FILE [-DPROGRAM=PATH] [-DCODEPAGE=N]
#         -P launcher-stamp-check.cmake
set(arguments check)
if(DEFINED PROGRAM)
  list(APPEND arguments --program "${PROGRAM}")
endif()
if(DEFINED CODEPAGE)
  list(APPEND arguments --codepage "${CODEPAGE}")
endif()
execute_process(COMMAND "${LAUNCHER_STAMP}" ${arguments} -- "${LAUNCHER}" RESULT_VARIABLE status)
if(status EQUAL 0)
  return()
endif()
file(REMOVE "${LAUNCHER}")
if(status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "${LAUNCHER}: removed, since launcher-stamp check reports what is "
                      "above (exit status ${status}) and the launcher is STRICT")
endif()
message(FATAL_ERROR "${LAUNCHER}: ${LAUNCHER_STAMP} did not run (${status}), "
                    "so the launcher is not checked and is removed")
