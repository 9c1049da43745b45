# The layer map: every client library, its level and its folders under src/. A library declares
# (DEPS) and includes (a file of its folders includes "Y/..." of another library's folder) only
# libraries of a strictly lower level; libraries on one level stand side by side and use neither.
# No library uses one above it: where a lower layer needs a higher one, it owns an interface that the
# higher one implements (docs/architecture-and-seams.md). Tests, tools, benchmarks and fuzz targets
# stand above every layer. A folder belongs to the row naming the longest part of its path
# (src/d3d9/shader is shaderxlat's, the rest of src/d3d9 the graphics layer's).
#
# The last row names headers, not a library: GL, GLES and EGL, which only the libraries it lists
# include (the graphics layer, the GL view and the EGL context helpers), whatever their level.
#
# client_library checks the declarations when the build is configured (client_check_layer_deps),
# cmake/LayerIncludes.cmake the includes before any library compiles.
set(CLIENT_LAYERS
    # library      level  folders
    "foundation     0     foundation"
    "platform       1     platform"
    "shaderxlat     2     d3d9/shader"
    "d3d9           3     d3d9"
    "engine         4     engine"
    "scene          5     scene"
    "world          6     world"
    "game           7     game"
    "resources      8     resources"
    "effects        9     effects"
    "gameworld     10     gameworld"
    "gui           11     gui"
    "net           11     net"
    "script_engine 12     script/engine script"
    "script_game   13     script/game"
    "app           14     app"
    # headers      used only by                         include pattern
    "GL            foundation,platform,shaderxlat,d3d9  (GLES[0-9]*|EGL|GL|KHR)/|SDL_opengl")

# Reads the table into CLIENT_LAYER_LEVEL_<library>, CLIENT_LAYER_FOLDERS_<library>,
# CLIENT_LAYER_OF_<folder> (the folder's "/" written "+"), CLIENT_LAYER_LIBRARIES,
# CLIENT_LAYER_GL_USERS and CLIENT_LAYER_GL_PATTERN in the calling scope.
macro(client_read_layers)
  set(CLIENT_LAYER_LIBRARIES)
  foreach(row IN LISTS CLIENT_LAYERS)
    string(REGEX REPLACE "[ ]+" ";" cells "${row}")
    list(POP_FRONT cells layer second)
    if(layer STREQUAL "GL")
      string(REPLACE "," ";" CLIENT_LAYER_GL_USERS "${second}")
      list(JOIN cells " " CLIENT_LAYER_GL_PATTERN)
      continue()
    endif()
    list(APPEND CLIENT_LAYER_LIBRARIES ${layer})
    set(CLIENT_LAYER_LEVEL_${layer} ${second})
    set(CLIENT_LAYER_FOLDERS_${layer} ${cells})
    foreach(folder IN LISTS cells)
      string(REPLACE "/" "+" key "${folder}")
      set(CLIENT_LAYER_OF_${key} ${layer})
    endforeach()
  endforeach()
endmacro()

# client_layer_of_path(OUT PATH): the library whose folder is the longest start of PATH (relative to
# src/, "d3d9/shader/X.h"), or "" when none is.
function(client_layer_of_path out path)
  string(REGEX MATCH "^[^/]+/[^/]+" two "${path}")
  string(REGEX MATCH "^[^/]+" one "${path}")
  string(REPLACE "/" "+" two "${two}")
  set(result "")
  if(two AND DEFINED CLIENT_LAYER_OF_${two})
    set(result ${CLIENT_LAYER_OF_${two}})
  elseif(one AND DEFINED CLIENT_LAYER_OF_${one})
    set(result ${CLIENT_LAYER_OF_${one}})
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()
