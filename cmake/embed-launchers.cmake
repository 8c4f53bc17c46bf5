# Writes a C++ source that holds the bytes of built launchers, for
# launcher-stamp to carry inside itself.
#
#   cmake -DOUTPUT=file.cpp -DLAUNCHERS="gcc=PATH;clang=PATH" -P embed-launchers.cmake
#
# Each launcher becomes an array and an entry of carried_launchers(), in
# the order given; the first is the one that `new` writes.
set(source "// Made by cmake/embed-launchers.cmake from the built launchers.\n")
string(APPEND source "#include \"carried_launchers.h\"\n\nnamespace {\n\n")
set(entries "")
set(index 0)
foreach(launcher IN LISTS LAUNCHERS)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${launcher}")
  if(NOT matched)
    message(FATAL_ERROR "not BUILD=PATH: ${launcher}")
  endif()
  set(build ${CMAKE_MATCH_1})
  set(path ${CMAKE_MATCH_2})
  file(READ "${path}" bytes HEX)
  string(LENGTH "${bytes}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "empty launcher: ${path}")
  endif()
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND source "const unsigned char launcher_${index}[${size}] = {\n    ${bytes}\n};\n\n")
  string(APPEND entries "    {\"${build}\", launcher_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND source "const CarriedLauncher carried[] = {\n${entries}};\n\n}  // namespace\n\n")
string(APPEND source "std::span<const CarriedLauncher> carried_launchers()\n{\n    return carried;\n}\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
