# Fails when a source file under ROOT outside the graphics layer (d3d9), the EGL context helpers
# (foundation) and the GL view (platform) includes a GL, GLES or EGL header: only those call GL.
file(GLOB_RECURSE sources "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cpp" "${ROOT}/*.c")
set(offenders)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative "${ROOT}" "${source}")
  if(relative MATCHES "^(d3d9|foundation|platform)/")
    continue()
  endif()
  file(STRINGS "${source}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]((GLES[0-9]*|EGL|GL|KHR)/|SDL_opengl)")
  if(hits)
    list(APPEND offenders "src/${relative}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "GL is called only by the graphics layer (src/d3d9) and the GL view; these files "
                      "include GL headers:\n  ${listed}")
endif()
