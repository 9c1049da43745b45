# The layer map: every client library, its level and its folders under src/. A library declares
# (DEPS) and includes (a file of its folders includes "Y/..." of another library's folder) only
# libraries of a strictly lower level; libraries on one level stand side by side and use neither.
# No library uses one above it: where a lower layer needs a higher one, it owns an interface that the
# higher one implements (docs/architecture-and-seams.md). Tests, tools, benchmarks and fuzz targets
# stand above every layer. A folder belongs to the row naming the longest part of its path
# (src/d3d9/shader is shaderxlat's, the rest of src/d3d9 the graphics layer's; src/game/script, the
# script host, is game's, as "game" is the longest part of its path a row names).
#
# The rows after the libraries:
# - "part": a helper target of a library's folder (an object library, a wrapper of third-party
#   headers) that belongs to that library: it stands on its level and under its rules.
# - "internal": a header that only the files of the folders named include.
# - "GL": GL, GLES and EGL headers, which only the libraries named include (the graphics layer,
#   the GL view and the EGL context helpers), whatever their level.
# - "computed": the macros an include may name a header by: third-party ones only (FreeType's), as a
#   macro would hide which library a project header belongs to.
# - "order": the folders of one library by their level inside it, as the libraries stand: a file of
#   one folder includes only the headers of its own folder and of folders of a strictly lower level.
#   A folder's row holds its subfolders; the library's own folder (gui) holds only the files directly
#   in it, and a file of a subfolder no row names is refused, so that a new folder is given a level.
#
# client_check_layer_links checks, when the build is configured, that every library target under
# src/ has a row and that nothing a library links, directly or through other targets, stands at or
# above its level; cmake/LayerIncludes.cmake checks the includes before any library compiles.
# tests/layering/ tries both against every spelling they must refuse.
set(CLIENT_LAYERS
    # library      level  folders
    "heap           0     heap"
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
    # helper target   of library
    "part   world_startup   world"
    "part   gui_cegui       gui"
    # header                                         included only from
    "internal  d3d9/D3D9DeviceInternal.h                d3d9"
    "internal  gui/scripting/GuiScriptGuardInternal.h   gui/scripting gui/cegui071"
    "internal  gui/cegui071/SurfaceChunks.h      gui/cegui071"
    "internal  gui/widgets/additions/WidgetAdditionParts.h  gui/widgets"
    # The GUI's folders, lowest first. These rows are the one place of their order: docs/code-tour.md
    # ("The GUI's folders") says what each folder holds and points here for where it stands.
    #      library level folders
    "order gui     0     gui/budget"
    "order gui     1     gui/renderer gui/system"
    "order gui     2     gui/text"
    "order gui     3     gui/windows"
    "order gui     4     gui/richtext gui/animation"
    "order gui     5     gui/looks gui/widgets"
    "order gui     6     gui/scripting"
    "order gui     7     gui/cegui071"
    "order gui     8     gui"
    # headers      used only by                         include pattern
    "GL            foundation,platform,shaderxlat,d3d9  (GLES[0-9]*|EGL|GL|KHR)/|SDL_opengl"
    # macros an include may name
    "computed      FT_[A-Z0-9_]+_H")

# Reads the table into CLIENT_LAYER_LEVEL_<library>, CLIENT_LAYER_FOLDERS_<library>,
# CLIENT_LAYER_OF_<folder> (the folder's "/" written "+"), CLIENT_LAYER_LIBRARIES,
# CLIENT_LAYER_PART_OF_<target>, CLIENT_LAYER_INTERNAL_<header as a C identifier> (its folders),
# CLIENT_LAYER_ORDERED_<library> (the folders of its order), CLIENT_LAYER_ORDER_LEVEL_<folder as a C
# identifier>, CLIENT_LAYER_GL_USERS, CLIENT_LAYER_GL_PATTERN and CLIENT_LAYER_COMPUTED_PATTERN in the
# calling scope.
macro(client_read_layers)
  set(CLIENT_LAYER_LIBRARIES)
  set(CLIENT_LAYER_COMPUTED_PATTERN "")
  foreach(row IN LISTS CLIENT_LAYERS)
    string(REGEX REPLACE "[ ]+" ";" cells "${row}")
    list(POP_FRONT cells layer second)
    if(layer STREQUAL "GL")
      string(REPLACE "," ";" CLIENT_LAYER_GL_USERS "${second}")
      list(JOIN cells " " CLIENT_LAYER_GL_PATTERN)
      continue()
    elseif(layer STREQUAL "part")
      set(CLIENT_LAYER_PART_OF_${second} ${cells})
      continue()
    elseif(layer STREQUAL "internal")
      string(MAKE_C_IDENTIFIER "${second}" key)
      set(CLIENT_LAYER_INTERNAL_${key} ${cells})
      continue()
    elseif(layer STREQUAL "computed")
      set(CLIENT_LAYER_COMPUTED_PATTERN "${second}")
      continue()
    elseif(layer STREQUAL "order")
      list(POP_FRONT cells level)
      foreach(folder IN LISTS cells)
        list(APPEND CLIENT_LAYER_ORDERED_${second} ${folder})
        string(MAKE_C_IDENTIFIER "${folder}" key)
        set(CLIENT_LAYER_ORDER_LEVEL_${key} ${level})
      endforeach()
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

# client_order_of_path(OUT PATH LIBRARY): the folder of LIBRARY's order that holds PATH (relative to
# src/): the longest that starts it, the library's own folder only for a file directly in it; "" when
# none does.
function(client_order_of_path out path library)
  set(result "")
  foreach(folder IN LISTS CLIENT_LAYER_ORDERED_${library})
    string(LENGTH "${folder}" length)
    string(LENGTH "${result}" longest)
    if(length LESS_EQUAL longest)
      continue()
    endif()
    if(folder IN_LIST CLIENT_LAYER_FOLDERS_${library})
      get_filename_component(dir "${path}" DIRECTORY)
      if(dir STREQUAL folder)
        set(result "${folder}")
      endif()
    elseif(path MATCHES "^${folder}/")
      set(result "${folder}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# client_layer_targets_below(OUT DIR): every target defined in DIR and the folders below it.
function(client_layer_targets_below out dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(imported DIRECTORY "${dir}" PROPERTY IMPORTED_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    client_layer_targets_below(below "${sub}")
    list(APPEND targets ${below})
  endforeach()
  list(REMOVE_ITEM targets ${imported})
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# client_layer_row_of(OUT TARGET): the library of the table TARGET is or belongs to, or "".
function(client_layer_row_of out target)
  if(DEFINED CLIENT_LAYER_LEVEL_${target})
    set(${out} ${target} PARENT_SCOPE)
  elseif(DEFINED CLIENT_LAYER_PART_OF_${target})
    set(${out} ${CLIENT_LAYER_PART_OF_${target}} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# client_check_layer_links(): configuring fails when a library target defined under
# src/ has no row in the table, or when anything in its whole link closure (what it links, what those
# link, through any target, generator expressions included) is a library of the table that is not
# strictly below its own, naming both and the way between them. A cycle is such a link.
function(client_check_layer_links)
  set(offences)
  set(CLIENT_LAYER_SOURCE_ROOT "${CMAKE_SOURCE_DIR}/src")
  file(REAL_PATH "${CLIENT_LAYER_SOURCE_ROOT}" CLIENT_LAYER_SOURCE_ROOT)
  client_layer_targets_below(targets "${CMAKE_SOURCE_DIR}")
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${dir}")
    if(NOT kind MATCHES "_LIBRARY$" OR NOT folder MATCHES "^src(/|$)")
      continue()
    endif()
    client_layer_row_of(owner ${target})
    if(NOT owner)
      list(APPEND offences "the library target ${target} (${folder}) has no row in the layer table: give it one, or a "
                           "\"part\" row naming the library it belongs to")
      continue()
    endif()
    # Its sources are its code: a file of another library's folder compiled into it, or the objects of
    # another library's target, are that library's code in this one.
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      set(sources)
    endif()
    list(GET CLIENT_LAYER_FOLDERS_${owner} 0 owner_folder)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<TARGET_OBJECTS:([^>]+)>")
        client_layer_row_of(used ${CMAKE_MATCH_1})
        set(what "the objects of ${CMAKE_MATCH_1}")
      else()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
        if(EXISTS "${path}")
          file(REAL_PATH "${path}" path)
        endif()
        cmake_path(IS_PREFIX CLIENT_LAYER_SOURCE_ROOT "${path}" NORMALIZE inside)
        set(used "")
        if(inside)
          file(RELATIVE_PATH relative "${CLIENT_LAYER_SOURCE_ROOT}" "${path}")
          client_layer_of_path(used "${relative}")
          set(what "src/${relative}")
        endif()
      endif()
      if(used AND NOT used STREQUAL owner AND NOT CLIENT_LAYER_LEVEL_${used} LESS CLIENT_LAYER_LEVEL_${owner})
        list(APPEND offences "the library ${target} (level ${CLIENT_LAYER_LEVEL_${owner}}, src/${owner_folder}) compiles "
                             "${what} of library ${used} (level ${CLIENT_LAYER_LEVEL_${used}}), which is not below it")
      endif()
    endforeach()
    # Breadth first through every target the closure reaches, each once, with the way it was reached.
    set(way_${target} "${target}")
    set(seen ${target})
    set(queue ${target})
    while(queue)
      list(POP_FRONT queue current)
      get_target_property(current_kind ${current} TYPE)
      set(links)
      if(NOT current_kind STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${current} LINK_LIBRARIES)
        if(direct)
          list(APPEND links ${direct})
        endif()
      endif()
      get_target_property(usage ${current} INTERFACE_LINK_LIBRARIES)
      if(usage)
        list(APPEND links ${usage})
      endif()
      # Names inside generator expressions ($<LINK_ONLY:x>, $<LINK_LIBRARY:WHOLE_ARCHIVE,x>) count.
      string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${links}")
      foreach(name IN LISTS names)
        if(NOT TARGET ${name})
          continue()
        endif()
        get_target_property(aliased ${name} ALIASED_TARGET)
        if(aliased)
          set(name ${aliased})
        endif()
        client_layer_row_of(used ${name})
        if(used AND (name STREQUAL target OR (NOT used STREQUAL owner AND
                                               NOT CLIENT_LAYER_LEVEL_${used} LESS CLIENT_LAYER_LEVEL_${owner})))
          set(way "${way_${current}} -> ${name}")
          if(name STREQUAL target)
            set(how "links itself back by way of ${way}, a cycle")
          else()
            if(current STREQUAL target)
              set(how "declares ${name}")
            else()
              set(how "links ${name}")
            endif()
            if(NOT name STREQUAL used)
              string(APPEND how ", a part of ${used},")
            endif()
            string(APPEND how " (level ${CLIENT_LAYER_LEVEL_${used}})")
            if(NOT current STREQUAL target)
              string(APPEND how " by way of ${way}")
            endif()
            string(APPEND how ", which is not below it")
          endif()
          list(APPEND offences "the library ${target} (level ${CLIENT_LAYER_LEVEL_${owner}}, src/${owner_folder}) ${how}")
          continue()
        endif()
        if(NOT name IN_LIST seen)
          list(APPEND seen ${name})
          list(APPEND queue ${name})
          set(way_${name} "${way_${current}} -> ${name}")
        endif()
      endforeach()
    endwhile()
  endforeach()
  if(offences)
    list(REMOVE_DUPLICATES offences)
    list(JOIN offences "\n  " listed)
    message(FATAL_ERROR "Layering: a library uses only libraries of a lower level (the layer table, "
                        "cmake/Layers.cmake):\n  ${listed}\nA lower layer reaches a higher one through an "
                        "interface it owns (docs/architecture-and-seams.md).")
  endif()
endfunction()

# client_write_layer_folders(FILE): the table's folders for cmake/LayeringCompile.sh, a line each
# ("folder library level"), after a line "root <src/ with its links followed>".
function(client_write_layer_folders file)
  file(REAL_PATH "${CMAKE_SOURCE_DIR}/src" root)
  set(lines "root ${root}\n")
  foreach(library IN LISTS CLIENT_LAYER_LIBRARIES)
    foreach(folder IN LISTS CLIENT_LAYER_FOLDERS_${library})
      string(APPEND lines "${folder} ${library} ${CLIENT_LAYER_LEVEL_${library}}\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT "${file}" CONTENT "${lines}")
endfunction()
