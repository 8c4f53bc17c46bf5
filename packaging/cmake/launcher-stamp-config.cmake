# The CMake package of launcher-stamp, for making launchers at build time:
#
#   find_package(launcher-stamp 1.0 REQUIRED)
#   launcher_stamp_add(<target> OUTPUT <file> COMMAND <text>
#                      [CODEPAGE <n>] [ALLOW_UNQUOTED])
#
# launcher_stamp_add makes <target>, built with ALL, which runs
# `launcher-stamp new <file> <text>` (with --codepage <n> and
# --allow-unquoted when given). A relative <file> is taken in the current
# binary folder. The launcher is made again when launcher-stamp changes,
# and when COMMAND, CODEPAGE or ALLOW_UNQUOTED do (CMake remakes the output
# of a custom command whose command line has changed, with make and Ninja
# alike). launcher-stamp's warnings
# show in the build's output; a command that it refuses fails the build.
#
# The program is also there as the imported target
# launcher-stamp::launcher-stamp. The package finds it relative to this
# file (PREFIX/lib/cmake/launcher-stamp/), so it works from any prefix.
get_filename_component(_launcher_stamp_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(_launcher_stamp_program "${_launcher_stamp_prefix}/bin/launcher-stamp")
if(NOT EXISTS "${_launcher_stamp_program}")
  set(launcher-stamp_FOUND FALSE)
  set(launcher-stamp_NOT_FOUND_MESSAGE
      "${_launcher_stamp_program} is missing: the package is not installed whole")
  return()
endif()
if(NOT TARGET launcher-stamp::launcher-stamp)
  add_executable(launcher-stamp::launcher-stamp IMPORTED)
  set_target_properties(launcher-stamp::launcher-stamp PROPERTIES
    IMPORTED_LOCATION "${_launcher_stamp_program}")
endif()
set(LAUNCHER_STAMP_EXECUTABLE "${_launcher_stamp_program}")

function(launcher_stamp_add target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALLOW_UNQUOTED" "OUTPUT;COMMAND;CODEPAGE" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "launcher_stamp_add(${target}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "launcher_stamp_add(${target}): OUTPUT <file> is required")
  endif()
  if(arg_COMMAND STREQUAL "")
    message(FATAL_ERROR "launcher_stamp_add(${target}): COMMAND <text> is required")
  endif()
  if("CODEPAGE" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "launcher_stamp_add(${target}): CODEPAGE needs a code page number")
  endif()

  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(options)
  if(DEFINED arg_CODEPAGE)
    list(APPEND options --codepage "${arg_CODEPAGE}")
  endif()
  if(arg_ALLOW_UNQUOTED)
    list(APPEND options --allow-unquoted)
  endif()

  get_filename_component(output_folder "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_folder}"
    COMMAND launcher-stamp::launcher-stamp new ${options} -- "${output}" "${arg_COMMAND}"
    DEPENDS "${_launcher_stamp_program}"
    COMMENT "Making the launcher ${arg_OUTPUT} with launcher-stamp"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()
