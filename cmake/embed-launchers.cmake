# Writes a C++ source that holds the bytes of the launchers that
# launcher-stamp carries: those of this build, and those of every release
# that RECORD lists, for `verify` to accept what any of them made.
#
#   cmake -DOUTPUT=file.cpp -DLAUNCHERS="gcc=PATH;clang=PATH" -DRECORD=launchers.sha256
#         -P embed-launchers.cmake
#
# Each launcher becomes an array and an entry of carried_launchers(): first
# this build's, in the order given (the first is the one that `new`
# writes), then each recorded release's whose bytes differ from all before
# it. RECORD's lines are "RELEASE BUILD SHA256", oldest first; the launcher
# of each is kept beside it as launcher-RELEASE-BUILD.exe, except on a line
# that repeats an earlier line's SHA-256 for its build. A kept launcher
# that is missing or differs from its record stops the build.
cmake_minimum_required(VERSION 3.20)
set(source "// Made by cmake/embed-launchers.cmake from the launchers that launcher-stamp carries.\n")
string(APPEND source "#include \"core/carried_launchers.h\"\n\nnamespace {\n\n")
set(entries "")
set(index 0)
set(carried_hashes "")
set(recorded_hashes "")

# Adds the launcher at `path` as an entry of `build` and `release` ("" for
# this build's).
function(carry build release path)
  file(READ "${path}" bytes HEX)
  string(LENGTH "${bytes}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "empty launcher: ${path}")
  endif()
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND source "const unsigned char launcher_${index}[${size}] = {\n    ${bytes}\n};\n\n")
  string(APPEND entries "    {\"${build}\", \"${release}\", launcher_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
  file(SHA256 "${path}" hash)
  list(APPEND carried_hashes "${build}=${hash}")
  set(source "${source}" PARENT_SCOPE)
  set(entries "${entries}" PARENT_SCOPE)
  set(index ${index} PARENT_SCOPE)
  set(carried_hashes "${carried_hashes}" PARENT_SCOPE)
endfunction()

foreach(launcher IN LISTS LAUNCHERS)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${launcher}")
  if(NOT matched)
    message(FATAL_ERROR "not BUILD=PATH: ${launcher}")
  endif()
  carry(${CMAKE_MATCH_1} "" "${CMAKE_MATCH_2}")
endforeach()

get_filename_component(kept_dir "${RECORD}" DIRECTORY)
file(STRINGS "${RECORD}" lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9][0-9.]*) (gcc|clang) ([0-9a-f]+)$")
    message(FATAL_ERROR "${RECORD}: not \"RELEASE BUILD SHA256\": ${line}")
  endif()
  set(release ${CMAKE_MATCH_1})
  set(build ${CMAKE_MATCH_2})
  set(recorded ${CMAKE_MATCH_3})
  string(LENGTH "${recorded}" digits)
  if(NOT digits EQUAL 64)
    message(FATAL_ERROR "${RECORD}: not a SHA-256: ${line}")
  endif()
  if("${build}=${recorded}" IN_LIST recorded_hashes)
    continue()
  endif()
  list(APPEND recorded_hashes "${build}=${recorded}")
  set(kept "${kept_dir}/launcher-${release}-${build}.exe")
  if(NOT EXISTS "${kept}")
    message(FATAL_ERROR "${kept} is missing: ${RECORD} records the ${build} launcher of release "
                        "${release}, whose bytes launcher-stamp must carry; keep it there")
  endif()
  file(SHA256 "${kept}" hash)
  if(NOT hash STREQUAL recorded)
    message(FATAL_ERROR "${kept} has the SHA-256 ${hash}, but ${RECORD} records ${recorded} "
                        "for it: keep the launcher as release ${release} carried it")
  endif()
  if(NOT "${build}=${recorded}" IN_LIST carried_hashes)
    carry(${build} ${release} "${kept}")
  endif()
endforeach()

string(APPEND source "const CarriedLauncher carried[] = {\n${entries}};\n\n}  // namespace\n\n")
string(APPEND source "std::span<const CarriedLauncher> carried_launchers()\n{\n    return carried;\n}\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
