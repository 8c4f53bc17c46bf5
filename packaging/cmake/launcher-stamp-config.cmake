# The CMake package of launcher-stamp, for making launchers at build time:
#
#   find_package(launcher-stamp 1.0 REQUIRED)
#   launcher_stamp_add(<target> OUTPUT <file>
#                      COMMAND <text> | COMMAND_FILE <path>
#                      [CODEPAGE <n>] [ALLOW_UNQUOTED] [PROGRAM <path>]
#                      [DEPENDS <file or target>...] [STRICT])
#   launcher_stamp_install(<target> DESTINATION <dir> [COMPONENT <component>])
#
# For instance:
#
#   launcher_stamp_add(tool_launcher OUTPUT Tool.exe
#     COMMAND [["C:\Program Files\My Tool\tool.exe" --profile work]]
#     PROGRAM files/tool.exe STRICT)
#   launcher_stamp_install(tool_launcher DESTINATION bin COMPONENT launchers)
#
# launcher_stamp_add makes <target>, built with ALL, which runs
# `launcher-stamp new <file> <text>`, or `new --command-file <path> <file>`,
# with --codepage <n>, --allow-unquoted and --program <path> when given. A
# relative <file> is taken in the current binary folder; a relative
# COMMAND_FILE or PROGRAM, like a relative DEPENDS, in the current source
# folder.
#
# - COMMAND_FILE: the command's exact bytes, from a file (one trailing
#   newline, LF or CRLF, dropped); exactly one of COMMAND and COMMAND_FILE
#   is given.
# - PROGRAM: the program's own file on this machine, which launcher-stamp
#   reads to warn when it is not a Windows program, when its manifest asks
#   for administrator rights, or when it is a console program.
# - DEPENDS: further files (or targets) whose change makes the launcher
#   again.
# - STRICT: any warning fails the build. After `new`, `launcher-stamp check`
#   runs on the launcher (with --program and --codepage when given), so its
#   warnings show twice; when it reports anything, the launcher is removed,
#   so that no later step takes it for a good one and the next build makes
#   it again. STRICT and ALLOW_UNQUOTED exclude each other, since check
#   reports an unquoted path whatever new accepted.
#
# The launcher is made again when launcher-stamp, the COMMAND_FILE, the
# PROGRAM or a DEPENDS file changes, and when the options do (CMake remakes
# the output of a custom command whose command line has changed, with make
# and Ninja alike). launcher-stamp's warnings show in the build's output; a
# command that it refuses fails the build.
#
# <target> holds the launcher's full path in its property
# LAUNCHER_STAMP_OUTPUT, for $<TARGET_PROPERTY:<target>,LAUNCHER_STAMP_OUTPUT>.
# launcher_stamp_install installs that file with install(FILES), to <dir>
# under the install prefix (an absolute <dir> as install() takes it), in
# <component> when given.
#
# The program is also there as the imported target
# launcher-stamp::launcher-stamp, and its full path as
# LAUNCHER_STAMP_EXECUTABLE. The package finds it relative to this file, in
# PREFIX/lib/cmake/launcher-stamp/, so it works from any prefix:
# PREFIX/bin/launcher-stamp (make install, the tar.gz, the .deb) or, on
# Windows, PREFIX/launcher-stamp.exe (the zip, unpacked: PREFIX is its
# folder). Elsewhere the zip's package is not found, since its
# launcher-stamp.exe runs on Windows, unless LAUNCHER_STAMP_EXECUTABLE is
# set before find_package (such as -DLAUNCHER_STAMP_EXECUTABLE=PATH): that
# names, on any machine, the program to run instead.
if(CMAKE_VERSION VERSION_LESS 3.17)
  set(launcher-stamp_FOUND FALSE)
  set(launcher-stamp_NOT_FOUND_MESSAGE "the package needs CMake 3.17 or later")
  return()
endif()
get_filename_component(_launcher_stamp_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(LAUNCHER_STAMP_EXECUTABLE)
  set(_launcher_stamp_program "${LAUNCHER_STAMP_EXECUTABLE}")
elseif(CMAKE_HOST_WIN32)
  set(_launcher_stamp_program "${_launcher_stamp_prefix}/launcher-stamp.exe")
else()
  set(_launcher_stamp_program "${_launcher_stamp_prefix}/bin/launcher-stamp")
endif()
if(NOT EXISTS "${_launcher_stamp_program}")
  set(launcher-stamp_FOUND FALSE)
  if(NOT LAUNCHER_STAMP_EXECUTABLE AND NOT CMAKE_HOST_WIN32
     AND EXISTS "${_launcher_stamp_prefix}/launcher-stamp.exe")
    string(CONCAT launcher-stamp_NOT_FOUND_MESSAGE
      "${_launcher_stamp_prefix} is the Windows zip, whose launcher-stamp.exe runs on "
      "Windows: on this machine use the tar.gz or the .deb, or set "
      "LAUNCHER_STAMP_EXECUTABLE to a program that runs launcher-stamp.exe")
  elseif(LAUNCHER_STAMP_EXECUTABLE)
    set(launcher-stamp_NOT_FOUND_MESSAGE
        "LAUNCHER_STAMP_EXECUTABLE names ${_launcher_stamp_program}, which does not exist")
  else()
    set(launcher-stamp_NOT_FOUND_MESSAGE
        "${_launcher_stamp_program} is missing: the package is not installed whole")
  endif()
  return()
endif()
if(NOT TARGET launcher-stamp::launcher-stamp)
  add_executable(launcher-stamp::launcher-stamp IMPORTED)
  set_target_properties(launcher-stamp::launcher-stamp PROPERTIES
    IMPORTED_LOCATION "${_launcher_stamp_program}")
endif()
set(LAUNCHER_STAMP_EXECUTABLE "${_launcher_stamp_program}")

function(launcher_stamp_add target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALLOW_UNQUOTED;STRICT"
    "OUTPUT;COMMAND;COMMAND_FILE;CODEPAGE;PROGRAM" "DEPENDS")
  set(where "launcher_stamp_add(${target})")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED arg_OUTPUT OR arg_OUTPUT STREQUAL "")
    message(FATAL_ERROR "${where}: OUTPUT <file> is required")
  endif()
  # A keyword given without a value is left undefined, but listed as missing one.
  foreach(keyword COMMAND COMMAND_FILE)
    set(given_${keyword} FALSE)
    if(DEFINED arg_${keyword} OR keyword IN_LIST arg_KEYWORDS_MISSING_VALUES)
      set(given_${keyword} TRUE)
    endif()
  endforeach()
  if(given_COMMAND AND given_COMMAND_FILE)
    message(FATAL_ERROR "${where}: give COMMAND <text> or COMMAND_FILE <path>, not both")
  endif()
  if(NOT given_COMMAND AND NOT given_COMMAND_FILE)
    message(FATAL_ERROR "${where}: COMMAND <text> or COMMAND_FILE <path> is required")
  endif()
  if(given_COMMAND AND (NOT DEFINED arg_COMMAND OR arg_COMMAND STREQUAL ""))
    message(FATAL_ERROR "${where}: COMMAND needs the command's text")
  endif()
  foreach(keyword COMMAND_FILE CODEPAGE PROGRAM)
    if(keyword IN_LIST arg_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "${where}: ${keyword} needs a value")
    endif()
  endforeach()
  if(arg_STRICT AND arg_ALLOW_UNQUOTED)
    message(FATAL_ERROR "${where}: STRICT and ALLOW_UNQUOTED exclude each other: launcher-stamp "
                        "check reports the unquoted path that ALLOW_UNQUOTED accepts")
  endif()

  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(options)
  set(check_options)
  set(depends "$<TARGET_FILE:launcher-stamp::launcher-stamp>")
  if(DEFINED arg_COMMAND_FILE)
    get_filename_component(command_file "${arg_COMMAND_FILE}" ABSOLUTE
      BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND options --command-file "${command_file}")
    list(APPEND depends "${command_file}")
  endif()
  if(DEFINED arg_CODEPAGE)
    list(APPEND options --codepage "${arg_CODEPAGE}")
    list(APPEND check_options "-DCODEPAGE=${arg_CODEPAGE}")
  endif()
  if(arg_ALLOW_UNQUOTED)
    list(APPEND options --allow-unquoted)
  endif()
  if(DEFINED arg_PROGRAM)
    get_filename_component(program "${arg_PROGRAM}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND options --program "${program}")
    list(APPEND check_options "-DPROGRAM=${program}")
    list(APPEND depends "${program}")
  endif()
  list(APPEND depends ${arg_DEPENDS})
  if(given_COMMAND)
    set(positionals "${output}" "${arg_COMMAND}")
  else()
    set(positionals "${output}")
  endif()

  set(check)
  if(arg_STRICT)
    set(check_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/launcher-stamp-check.cmake")
    set(check COMMAND "${CMAKE_COMMAND}"
      "-DLAUNCHER_STAMP=$<TARGET_FILE:launcher-stamp::launcher-stamp>"
      "-DLAUNCHER=${output}" ${check_options} -P "${check_script}")
    list(APPEND depends "${check_script}")
  endif()

  get_filename_component(output_folder "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_folder}"
    COMMAND launcher-stamp::launcher-stamp new ${options} -- ${positionals}
    ${check}
    DEPENDS ${depends}
    COMMENT "Making the launcher ${arg_OUTPUT} with launcher-stamp"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
  set_target_properties(${target} PROPERTIES LAUNCHER_STAMP_OUTPUT "${output}")
endfunction()

function(launcher_stamp_install target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION;COMPONENT" "")
  set(where "launcher_stamp_install(${target})")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED arg_DESTINATION OR arg_DESTINATION STREQUAL "")
    message(FATAL_ERROR "${where}: DESTINATION <dir> is required")
  endif()
  if("COMPONENT" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${where}: COMPONENT needs a value")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${where}: there is no target ${target}")
  endif()
  get_target_property(output ${target} LAUNCHER_STAMP_OUTPUT)
  if(NOT output)
    message(FATAL_ERROR "${where}: ${target} is not a target of launcher_stamp_add")
  endif()
  set(component)
  if(DEFINED arg_COMPONENT)
    set(component COMPONENT "${arg_COMPONENT}")
  endif()
  install(FILES "${output}" DESTINATION "${arg_DESTINATION}" ${component})
endfunction()
