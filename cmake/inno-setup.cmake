# Installers compiled with Inno Setup's ISCC.exe, a Windows program, under
# Wine: the example's, and the tests' harness of Launcher.iss. Every run
# is in one Wine prefix of the build's own, ISCC_WINE_PREFIX, made on the
# first run; the runs go one after the other (each installer's target waits
# for the one before), since two first runs at once would both make it.
#
#   add_inno_setup(TARGET OUTPUT EXE SCRIPT ISS [INCLUDE DIR]
#                  [PATHS NAME PATH...] [DEFINES NAME=VALUE...] [DEPENDS FILE...])
#
# makes EXE, built with `all`: ISCC /I for INCLUDE, /DNAME= each PATH (a
# file of the build machine, given to ISCC by its Windows name, and
# depended on) and each of DEFINES as it is.
set(ISCC "" CACHE FILEPATH "Inno Setup's ISCC.exe (make installs it in build/inno-setup)")
if(NOT ISCC)
  message(FATAL_ERROR "ISCC is not set: give -DISCC=.../ISCC.exe, as make does")
endif()
find_program(WINE wine REQUIRED)
# Where the example's installer has always made it, so that a build tree
# keeps the prefix that it has.
set(ISCC_WINE_PREFIX ${PROJECT_BINARY_DIR}/examples/inno/wine-prefix)

# ISCC reads Windows paths: the build machine's files are on drive Z:.
function(windows_path out path)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

function(add_inno_setup target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;SCRIPT;INCLUDE" "PATHS;DEFINES;DEPENDS")
  get_filename_component(out_dir ${arg_OUTPUT} DIRECTORY)
  get_filename_component(out_name ${arg_OUTPUT} NAME_WE)
  windows_path(out_dir_windows ${out_dir})
  windows_path(script_windows ${arg_SCRIPT})
  set(options /Q)
  set(depends ${ISCC} ${arg_SCRIPT} ${arg_DEPENDS})
  if(arg_INCLUDE)
    windows_path(include_windows ${arg_INCLUDE})
    list(APPEND options /I${include_windows})
  endif()
  while(arg_PATHS)
    list(POP_FRONT arg_PATHS name path)
    windows_path(path_windows ${path})
    list(APPEND options /D${name}=${path_windows})
    list(APPEND depends ${path})
  endwhile()
  foreach(define IN LISTS arg_DEFINES)
    list(APPEND options /D${define})
  endforeach()
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${ISCC_WINE_PREFIX} WINEDEBUG=-all
            WINEDLLOVERRIDES=mscoree,mshtml=
            ${WINE} ${ISCC} ${options} /O${out_dir_windows} /F${out_name} ${script_windows}
    DEPENDS ${depends}
    COMMENT "Compiling ${out_name}.exe with Inno Setup's ISCC under Wine"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
  get_property(previous GLOBAL PROPERTY INNO_SETUP_LAST_TARGET)
  if(previous)
    add_dependencies(${target} ${previous})
  endif()
  set_property(GLOBAL PROPERTY INNO_SETUP_LAST_TARGET ${target})
endfunction()
