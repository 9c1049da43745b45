# Turns a Lua file into a C++ source that holds its text as a gui::cegui071::SurfaceChunk (cmake -P).
#   -DLUA=<file.lua> -DCPP=<file.cpp> -DSYMBOL=<C++ name> -DCHUNK=<chunk name, e.g. cegui071/window.lua>
# The text is written as bytes, so nothing in the Lua can end a C++ literal; a trailing NUL is added
# but not counted.
foreach(var LUA CPP SYMBOL CHUNK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedLua: ${var} not set")
  endif()
endforeach()

file(READ "${LUA}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# 24 bytes a line.
string(REPEAT "[0-9a-f]" 48 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

set(text "// Made from ${CHUNK} by cmake/EmbedLua.cmake: edit the .lua file, not this one.
#include \"gui/cegui071/SurfaceChunks.h\"

namespace gui::cegui071 {

namespace {
const unsigned char kText[] = {
${bytes}0x00};
}  // namespace

// Named by the table of chunks made of the list in src/gui/CMakeLists.txt.
extern const SurfaceChunk ${SYMBOL};
const SurfaceChunk ${SYMBOL} = {\"=${CHUNK}\", kText, ${size}};

}  // namespace gui::cegui071
")
file(WRITE "${CPP}" "${text}")
