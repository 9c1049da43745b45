# Run before any client library compiles (cmake -DROOT=<src> -P): fails when a file of a library's
# folder includes a header of a library that is not strictly below it, a header of its own library's
# folder that the library's order does not put below the file's (or lies in a folder the order has no
# row for), a GL, GLES or EGL header outside
# the libraries the layer table lets include them, an internal header outside the folders the table
# names for it, or a header named by a macro (cmake/Layers.cmake).
#
# Every file that can reach a compiler is read: sources, headers, inline files, the script binding
# packages (their "$#include" lines land in the generated bindings, "$pfile" pulls in another
# package) and any file one of them includes. An include is judged by the file it reaches, found as
# the compiler finds it (beside the including file for quotes, then src/), however it is spelled:
# quotes or angle brackets, "../game/X.h", include_next, the digraph "%:include", a path through a
# symbolic link ("lnk/../X.h" goes up from where the link leads). What the build gives the compiler
# besides (include directories, precompiled and forced headers, sources added to a library) is judged
# as it compiles (cmake/LayeringCompile.sh).
#
# With -DGENERATED=<file> -DOWNER_OF=<path under src/> it checks one generated file (the script
# bindings) as a file of the library that owns the path (the package it was generated from) instead.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
client_read_layers()
list(JOIN CLIENT_LAYER_GL_USERS ", " gl_users)
cmake_path(NORMAL_PATH ROOT)
# Where the compiler finds headers of the system and its libraries (Debian's multiarch layout).
set(CLIENT_SYSTEM_INCLUDE_DIRS /usr/local/include /usr/include/x86_64-linux-gnu /usr/include)
string(REGEX REPLACE "/$" "" ROOT "${ROOT}")
set(below_it "which is not below it")

# client_real_path(OUT PATH): PATH as the system resolves it, each ".." taken from where the links
# before it lead (file(REAL_PATH) alone shortens "lnk/.." by its spelling first).
function(client_real_path out path)
  if(NOT path MATCHES "/\\.\\.(/|$)")
    file(REAL_PATH "${path}" real)
    set(${out} "${real}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "/" ";" parts "${path}")
  set(real "")
  foreach(part IN LISTS parts)
    if(part STREQUAL "..")
      file(REAL_PATH "${real}/" real)
      cmake_path(GET real PARENT_PATH real)
    elseif(NOT part STREQUAL "" AND NOT part STREQUAL ".")
      string(APPEND real "/${part}")
    endif()
  endforeach()
  file(REAL_PATH "${real}" real)
  set(${out} "${real}" PARENT_SCOPE)
endfunction()

# client_resolve_include(OUT FILE QUOTE HEADER): the file under ROOT that FILE's include of HEADER
# reaches, relative to ROOT, or "" when it reaches none (a system or third-party header).
function(client_resolve_include out file quote header)
  set(${out} "" PARENT_SCOPE)
  if(IS_ABSOLUTE "${header}")
    set(candidates "${header}")
  else()
    get_filename_component(dir "${file}" DIRECTORY)
    set(candidates)
    if(quote STREQUAL "\"")
      list(APPEND candidates "${dir}/${header}")
    endif()
    list(APPEND candidates "${ROOT}/${header}")
  endif()
  foreach(candidate IN LISTS candidates)
    # As the compiler opens it: "lnk/../X.h" goes up from where the link leads, so the path is
    # resolved link by link, never shortened by its spelling first.
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      client_real_path(real "${candidate}")
      cmake_path(IS_PREFIX ROOT "${real}" NORMALIZE inside)
      if(inside)
        file(RELATIVE_PATH relative "${ROOT}" "${real}")
        set(${out} "${relative}" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
  # Found nowhere in src/: a system header when the system has one of that name (<net/if.h> is not
  # the net library's), else judged by where its name points, so that a misspelt or generated
  # project header cannot pass for a system header.
  if(NOT IS_ABSOLUTE "${header}")
    foreach(system IN LISTS CLIENT_SYSTEM_INCLUDE_DIRS)
      if(EXISTS "${system}/${header}")
        return()
      endif()
    endforeach()
  endif()
  if(header MATCHES "^\\.\\.?/" AND quote STREQUAL "\"")
    list(GET candidates 0 pointed)
  else()
    set(pointed "${ROOT}/${header}")
  endif()
  cmake_path(NORMAL_PATH pointed)
  cmake_path(IS_PREFIX ROOT "${pointed}" NORMALIZE inside)
  if(inside)
    file(RELATIVE_PATH relative "${ROOT}" "${pointed}")
    client_layer_of_path(named "${relative}")
    if(named)
      set(${out} "${relative}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# client_check_file(FILE OWNER): appends to `offences` (and to `queue`, the project files FILE
# includes) in the caller's scope.
macro(client_check_file file owner)
  file(RELATIVE_PATH shown "${ROOT}/.." "${file}")
  if(shown MATCHES "^\\.\\./")
    set(shown "${file}")
  endif()
  # Where the file stands in its library's order: generated bindings where their package does.
  if(GENERATED)
    set(order_path "${OWNER_OF}")
  else()
    file(RELATIVE_PATH order_path "${ROOT}" "${file}")
  endif()
  set(order_folder "")
  if(CLIENT_LAYER_ORDERED_${owner})
    client_order_of_path(order_folder "${order_path}" ${owner})
    if(NOT order_folder)
      get_filename_component(order_dir "${order_path}" DIRECTORY)
      string(CONCAT offence "${shown} (library ${owner}) lies in src/${order_dir}, which the order of ${owner} gives "
                    "no level: give the folder a row")
      list(APPEND offences "${offence}")
    else()
      string(MAKE_C_IDENTIFIER "${order_folder}" order_key)
      set(order_level ${CLIENT_LAYER_ORDER_LEVEL_${order_key}})
    endif()
  endif()
  file(STRINGS "${file}" directives
       REGEX "^[ \t]*((#|%:)[ \t]*(include|include_next|import)|\\$#[ \t]*include|\\$[pchli]file)([^A-Za-z0-9_]|$)")
  foreach(line IN LISTS directives)
    # "%:" is the digraph of "#".
    if(NOT line MATCHES "^[ \t]*((#|%:)[ \t]*(include_next|include|import)|\\$#[ \t]*include|\\$[pchli]file)[ \t]*(.*)$")
      continue()
    endif()
    set(directive "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_4}")
    if(rest MATCHES "^([<\"])([^>\"]+)[>\"]")
      set(quote "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      if(quote STREQUAL "<")
        set(spelled "<${header}>")
      else()
        set(spelled "\"${header}\"")
      endif()
    else()
      string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" macro "${rest}")
      if(NOT macro OR NOT macro MATCHES "^(${CLIENT_LAYER_COMPUTED_PATTERN})$")
        list(APPEND offences "${shown} (library ${owner}) has \"${directive} ${rest}\": a header named by a macro "
                             "hides which library it reaches; name the header itself")
      endif()
      continue()
    endif()
    if(header MATCHES "^(${CLIENT_LAYER_GL_PATTERN})" AND NOT owner IN_LIST CLIENT_LAYER_GL_USERS)
      list(APPEND offences "${shown} (library ${owner}) includes ${spelled}: only ${gl_users} include GL, GLES and EGL headers")
      continue()
    endif()
    client_resolve_include(reached "${file}" "${quote}" "${header}")
    if(NOT reached)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${reached}" reached_key)
    if(NOT DEFINED queued_${reached_key} AND EXISTS "${ROOT}/${reached}")
      set(queued_${reached_key} TRUE)
      list(APPEND queue "${ROOT}/${reached}")
    endif()
    client_layer_of_path(used "${reached}")
    if(used AND NOT used STREQUAL owner AND NOT CLIENT_LAYER_LEVEL_${used} LESS CLIENT_LAYER_LEVEL_${owner})
      list(APPEND offences "${shown} (library ${owner}, level ${CLIENT_LAYER_LEVEL_${owner}}) includes ${spelled} "
                           "(src/${reached}) of library ${used} (level ${CLIENT_LAYER_LEVEL_${used}}), which is not below it")
      continue()
    endif()
    if(order_folder AND used STREQUAL owner)
      client_order_of_path(reached_folder "${reached}" ${owner})
      if(reached_folder AND NOT reached_folder STREQUAL order_folder)
        string(MAKE_C_IDENTIFIER "${reached_folder}" reached_folder_key)
        set(reached_level ${CLIENT_LAYER_ORDER_LEVEL_${reached_folder_key}})
        if(NOT reached_level LESS order_level)
          string(CONCAT offence "${shown} (${order_folder}, level ${order_level} of the order of ${owner}) includes "
                        "${spelled} (src/${reached}) of ${reached_folder} (level ${reached_level}), ${below_it}")
          list(APPEND offences "${offence}")
        endif()
      endif()
    endif()
    if(DEFINED CLIENT_LAYER_INTERNAL_${reached_key})
      file(RELATIVE_PATH from "${ROOT}" "${file}")
      set(allowed FALSE)
      foreach(folder IN LISTS CLIENT_LAYER_INTERNAL_${reached_key})
        if(from MATCHES "^${folder}/")
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        list(JOIN CLIENT_LAYER_INTERNAL_${reached_key} ", " folders)
        list(APPEND offences "${shown} (library ${owner}) includes ${spelled} (src/${reached}), which is internal: only "
                             "the files of ${folders} include it")
      endif()
    endif()
  endforeach()
endmacro()

set(offences)
set(queue)
if(GENERATED)
  # Bindings of a package outside the libraries' folders (a test's) stand above every layer.
  client_layer_of_path(owner "${OWNER_OF}")
  if(owner)
    client_check_file("${GENERATED}" "${owner}")
  endif()
else()
  # Every file that can reach a compiler; a file of another kind that one of them includes joins the
  # queue when it is reached.
  file(GLOB_RECURSE queue LIST_DIRECTORIES false "${ROOT}/*")
  list(FILTER queue INCLUDE REGEX "\\.(h|hh|hpp|hxx|inl|ipp|tcc|inc|c|cc|cpp|cxx|pkg)$")
  foreach(source IN LISTS queue)
    file(RELATIVE_PATH relative "${ROOT}" "${source}")
    string(MAKE_C_IDENTIFIER "${relative}" key)
    set(queued_${key} TRUE)
  endforeach()
  while(queue)
    list(POP_FRONT queue source)
    file(RELATIVE_PATH relative "${ROOT}" "${source}")
    client_layer_of_path(owner "${relative}")
    if(owner)
      client_check_file("${source}" "${owner}")
    endif()
  endwhile()
endif()

if(offences)
  list(REMOVE_DUPLICATES offences)
  list(JOIN offences "\n  " listed)
  message(FATAL_ERROR "Layering: a library includes only its own headers and those of the libraries below it "
                      "(the layer table, cmake/Layers.cmake):\n  ${listed}\nA lower layer reaches a higher one "
                      "through an interface it owns (docs/architecture-and-seams.md).")
endif()
