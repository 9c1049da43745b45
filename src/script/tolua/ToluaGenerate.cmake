# Runs the tolua++ generator on one package and checks its result (cmake -P).
#   -DTOLUA=<generator> -DHOOK=<hook .lua> -DPKG=<package .pkg> -DNAME=<package name> -DOUT=<.cpp>
#   [-DROOT=<src> -DLAYERS=<cmake/LayerIncludes.cmake>: the output is held to the layer table]
# The generator exits 0 even when it fails to parse a package (it then writes nothing) or when
# its hook reports a convention it cannot apply, so success is judged from the output: the file
# must exist, hold the package's open function and end with the hook's marker, and the generator
# must not have printed an error or warning.
foreach(var TOLUA HOOK PKG NAME OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ToluaGenerate: ${var} not set")
  endif()
endforeach()

set(tmp "${OUT}.tmp")
file(REMOVE "${tmp}")
get_filename_component(pkg_dir "${PKG}" DIRECTORY)
execute_process(
  COMMAND "${TOLUA}" -L "${HOOK}" -n "${NAME}" -o "${tmp}" "${PKG}"
  WORKING_DIRECTORY "${pkg_dir}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

set(problem "")
if(NOT rc EQUAL 0)
  set(problem "the generator exited with ${rc}")
elseif("${out}${err}" MATCHES "\\*\\* tolua")
  set(problem "the generator reported a problem")
elseif(NOT EXISTS "${tmp}")
  set(problem "the generator wrote no output")
else()
  file(READ "${tmp}" text)
  string(FIND "${text}" "TOLUA_API int tolua_${NAME}_open (lua_State* tolua_S)" open_at)
  string(FIND "${text}" "/* client-conventions: applied */" marker_at)
  if(open_at EQUAL -1)
    set(problem "the output has no tolua_${NAME}_open")
  elseif(marker_at EQUAL -1)
    set(problem "the generator hook did not finish the output")
  endif()
endif()

if(problem)
  file(REMOVE "${tmp}")
  message(FATAL_ERROR "tolua++ failed on ${PKG}: ${problem}\n${out}${err}")
endif()
# What the package's "$#include" lines put into the bindings is held to the layer table as the
# package's own library's code.
if(DEFINED ROOT AND DEFINED LAYERS)
  file(RELATIVE_PATH pkg_relative "${ROOT}" "${PKG}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DROOT=${ROOT}" "-DGENERATED=${tmp}" "-DOWNER_OF=${pkg_relative}" -P "${LAYERS}"
    RESULT_VARIABLE layers_rc
    OUTPUT_VARIABLE layers_out
    ERROR_VARIABLE layers_out)
  if(NOT layers_rc EQUAL 0)
    file(REMOVE "${tmp}")
    message(FATAL_ERROR "The ${NAME} script bindings generated from ${PKG} break the layer table:\n${layers_out}")
  endif()
endif()
file(RENAME "${tmp}" "${OUT}")
