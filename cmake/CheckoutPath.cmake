# Refuses, before anything is configured, a checkout or build folder whose path CMake cannot carry: a ";"
# splits a path into a list wherever CMake passes it on, a "#" may not stand in a custom command's output,
# and a double quote breaks the projects CMake writes for its own compiler checks. Included before
# project(), so the refusal is one line that says why, not an error of CMake's own halfway.
foreach(dir IN ITEMS CMAKE_SOURCE_DIR CMAKE_BINARY_DIR)
  if(${dir} MATCHES "[#;\"]")
    string(REGEX MATCH "[#;\"]" character "${${dir}}")
    if(dir STREQUAL "CMAKE_SOURCE_DIR")
      set(what "checkout")
    else()
      set(what "build folder")
    endif()
    message(FATAL_ERROR "The ${what}'s path holds a '${character}', which CMake cannot build from (a ';' splits a "
                        "path into a list, a '#' may not stand in a build rule's output, a '\"' breaks its own "
                        "compiler checks): clone or build under a path without them.")
  endif()
endforeach()
