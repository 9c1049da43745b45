# Helpers shared by the folders' CMakeLists.

# The layer map (each library's level and folders) and what checks it.
set(CLIENT_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
client_read_layers()

# The sample bundle in the build tree (data/CMakeLists.txt makes it): the client's default bundle
# and the one the tests load.
set(CLIENT_SAMPLE_BUNDLE_DIR "${CMAKE_BINARY_DIR}/data/sample")

# Precompiled headers: the standard headers most files include, GoogleTest for the test binaries, and a
# library's own heavy third-party headers (PCH), parsed once per target instead of once per file; CLIENT_PCH=OFF
# builds without them, which also shows that every file includes what it uses.
option(CLIENT_PCH "Precompile the common headers of each library and test binary" ON)
set(CLIENT_PCH_STD <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstring> <functional> <map> <memory> <mutex>
    <string> <vector>)

# client_precompile(TARGET header...): TARGET's C++ files start from the standard set and the headers given, when
# the target has more than one C++ compile (a unity batch is one): a precompiled header that one compile reads is
# a parse of its own, written out and read back, and shares nothing. Decided when the configure ends, once every
# folder has added its sources (a test binary of a selection keeps one batch).
function(client_precompile target)
  if(NOT CLIENT_PCH)
    return()
  endif()
  # A deferred call's arguments are read when it runs: the values go in now, as bracket arguments.
  set(args "[[${target}]]")
  foreach(h IN LISTS ARGN)
    string(APPEND args " [[${h}]]")
  endforeach()
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL client_precompile_if_shared ${args})")
endfunction()

# client_compiles(OUT TARGET): how many compiles TARGET's C++ sources that take its precompiled header make: one a
# unity batch, one each for a file outside the batches.
function(client_compiles out target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
  if(NOT batch MATCHES "^[0-9]+$")
    set(batch 8)  # CMake's default
  endif()
  set(batched 0)
  set(alone 0)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_source_file_property(no_pch ${src} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
    if(no_pch)
      continue()
    endif()
    get_source_file_property(no_unity ${src} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(unity AND NOT no_unity)
      math(EXPR batched "${batched} + 1")
    else()
      math(EXPR alone "${alone} + 1")
    endif()
  endforeach()
  if(batched GREATER 0 AND batch GREATER 0)
    math(EXPR batched "(${batched} + ${batch} - 1) / ${batch}")
  elseif(batched GREATER 0)
    set(batched 1)
  endif()
  math(EXPR compiles "${batched} + ${alone}")
  set(${out} ${compiles} PARENT_SCOPE)
endfunction()

function(client_precompile_if_shared target)
  client_compiles(compiles ${target})
  if(compiles LESS 2)
    return()
  endif()
  set(headers)
  foreach(h IN LISTS CLIENT_PCH_STD ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# client_library(NAME [DEPS lib...] [SOURCES extra...] [PCH header...])
# One static library from every .cpp/.c below the calling folder (recursively), with
# headers included by folder name ("foundation/Stream.h").
function(client_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;EXCLUDE;PCH" ${ARGN})
  if(NOT DEFINED CLIENT_LAYER_LEVEL_${name})
    message(FATAL_ERROR "Layering: the library ${name} has no row in the layer table (cmake/Layers.cmake)")
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT srcs AND NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  client_precompile(${name} ${ARG_PCH})
  # Only the libraries the layer table lets include GL headers call GL and EGL; elsewhere their
  # prototypes are hidden, so a direct call fails to build.
  if(NOT name IN_LIST CLIENT_LAYER_GL_USERS)
    target_compile_definitions(${name} PRIVATE GL_GLES_PROTOTYPES=0 EGL_EGL_PROTOTYPES=0)
  endif()
  # The includes follow the layer table: checked before any library compiles (under a second over
  # every source), again only when a file of src/ or the table changed.
  if(NOT TARGET client_layer_includes)
    file(GLOB_RECURSE layer_checked CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*)
    set(stamp ${CMAKE_BINARY_DIR}/layer-includes.checked)
    add_custom_command(OUTPUT ${stamp}
                       COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/src -P ${CLIENT_CMAKE_DIR}/LayerIncludes.cmake
                       COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                       DEPENDS ${layer_checked} ${CLIENT_CMAKE_DIR}/LayerIncludes.cmake
                               ${CLIENT_CMAKE_DIR}/Layers.cmake
                       COMMENT "Checking every include of src/ against the layer table"
                       VERBATIM)
    add_custom_target(client_layer_includes DEPENDS ${stamp})
  endif()
  add_dependencies(${name} client_layer_includes)
endfunction()

# client_tests(NAME [DEPS lib...] [GL] [PCH header...])
# One GoogleTest binary NAME_tests from the .cpp files of the calling folder and its subject
# subfolders (not subfolders with a CMakeLists.txt, which have binaries of their own), every case
# its own CTest test. The shared main (tests/support/TestMain.cpp) gives every test an ES 2.0-only
# Mesa and OpenAL's null backend. GL marks binaries that draw through Mesa: no leak check there,
# Mesa keeps a little.
function(client_tests name)
  cmake_parse_arguments(ARG "GL;SCENE_CONTENT;SCENE_DOUBLES" "" "DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE own_binaries CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  # The sub-folders with a CMakeLists.txt of their own are binaries of their own: their sources are left
  # out, found by their folder as a prefix (not as a regular expression, which a "$" or a "+" of the
  # checkout's path would turn into another one).
  foreach(listfile IN LISTS own_binaries)
    get_filename_component(dir "${listfile}" DIRECTORY)
    set(kept)
    foreach(src IN LISTS srcs)
      string(FIND "${src}" "${dir}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept "${src}")
      endif()
    endforeach()
    set(srcs ${kept})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  set(target ${name}_tests)
  # A tree with a selection of tests runs only those: a binary holds the files that define one of them and the
  # files that define no test (fixtures, writers, helpers), and one without any selected test is declared (its
  # folder's lines may add to it) but neither built by default nor discovered.
  set(selected TRUE)
  if(CLIENT_TEST_SELECTION)
    client_selected_sources(srcs selected ${srcs})
  endif()
  if(NOT selected)
    add_executable(${target} EXCLUDE_FROM_ALL ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  else()
    add_executable(${target} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  endif()
  if(ARG_GL)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/NoLeakCheck.cpp)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  # The driver's shader cache of the tree's test runs (tests/support/TestMain.cpp).
  target_compile_definitions(${target} PRIVATE CLIENT_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
                                                 CLIENT_SAMPLE_BUNDLE="${CLIENT_SAMPLE_BUNDLE_DIR}"
                                                 CLIENT_TEST_SHADER_CACHE="${CMAKE_BINARY_DIR}/test-shader-cache")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} client_test_support GTest::gtest GTest::gmock)
  client_precompile(${target} <gtest/gtest.h> ${ARG_PCH})
  # The code under test is optimised as the client is; the tests' own code (GoogleTest's assertions expand
  # into much of it) compiles at -O0 in every build: GCC takes a third to a half less time over it than at
  # -O1, clang under the sanitizers (which instrument it whatever the level) a half to four fifths less.
  target_compile_options(${target} PRIVATE -O0)
  # What the engine calls of the layers above it is registered at start-up: the real scene content
  # and world (SCENE_CONTENT), or the doubles of tests/support (SCENE_DOUBLES).
  if(ARG_SCENE_CONTENT)
    client_layer_services(services)
    target_sources(${target} PRIVATE ${services})
  elseif(ARG_SCENE_DOUBLES)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/UseSceneDoubles.cpp)
  endif()
  if(NOT selected)
    return()
  endif()
  if(CLIENT_TEST_SELECTION)
    add_dependencies(selected_tests ${target})
  endif()
  # Labelled, so that a run can leave them to the whole-binary runs (ctest -LE gtest runs the rest).
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS gtest)
  set_property(GLOBAL APPEND PROPERTY CLIENT_TEST_BINARIES $<TARGET_FILE:${target}>)
endfunction()

# A tree's selection of tests: a file of CTest patterns (cmake/TestSelection.cmake). The ThreadSanitizer tree's is
# tests/tsan/threaded-tests.txt, the list scripts/ctest-select runs there. The target selected_tests builds every
# binary that holds one of its tests.
include(${CMAKE_CURRENT_LIST_DIR}/TestSelection.cmake)
if(CLIENT_TSAN)
  set(client_default_selection ${CMAKE_SOURCE_DIR}/tests/tsan/threaded-tests.txt)
else()
  set(client_default_selection "")
endif()
set(CLIENT_TEST_SELECTION "${client_default_selection}" CACHE FILEPATH
    "A file of CTest patterns: the test binaries hold only the files that define a test it selects (every test when empty)")
if(CLIENT_TEST_SELECTION)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CLIENT_TEST_SELECTION})
  client_read_test_selection(${CLIENT_TEST_SELECTION})
  add_custom_target(selected_tests)
endif()

# client_write_test_binary_list(): writes test-binaries.txt in the build tree, one GoogleTest binary a line,
# for scripts/test's whole-binary runs (each binary once, all its tests in one process).
function(client_write_test_binary_list)
  get_property(binaries GLOBAL PROPERTY CLIENT_TEST_BINARIES)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-binaries.txt CONTENT "$<JOIN:${binaries},\n>\n")
endfunction()

# The libraries linked whole by the libraries that use them (the counted heap, whose operator new must be the
# executable's): a program gets them through those, as naming one plainly beside its whole link is an error.
set(CLIENT_WHOLE_LIBRARIES heap)

# client_all_libraries(OUT [WITH_WHOLE]): every client library defined so far, highest first, for
# tools and benchmarks that may use any of them; WITH_WHOLE adds the ones linked whole, by name.
function(client_all_libraries out)
  set(result)
  set(highest_first ${CLIENT_LAYER_LIBRARIES})
  list(REVERSE highest_first)
  foreach(t IN LISTS highest_first)
    if(t IN_LIST CLIENT_WHOLE_LIBRARIES AND NOT "${ARGV1}" STREQUAL "WITH_WHOLE")
      continue()
    endif()
    if(TARGET ${t})
      list(APPEND result ${t})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# client_layer_services(OUT): the object that registers the scene content's and the world's sides of
# the engine's seams at start-up (src/world/startup), as sources for programs that link the layers
# but have no start-up of their own for them (tools, benchmarks, fuzz targets, test binaries with
# SCENE_CONTENT). The client registers them in its main.
function(client_layer_services out)
  set(${out} $<TARGET_OBJECTS:world_startup> PARENT_SCOPE)
endfunction()

# client_shell_words(OUT word...): the words as one shell command line for a launcher rule, each quoted, so
# that a path with a space or a quote (a checkout under "My Games") stays one word. CMake writes a launcher
# into the build file as it is, and the build tool reads "$" there as its own (Ninja's "$b" is a variable,
# make's too): a "$" of a path is written "$$", which the tool hands the shell as "$", quoted.
function(client_shell_words out)
  set(line "")
  foreach(word IN LISTS ARGN)
    string(REPLACE "'" "'\\''" word "${word}")
    string(REPLACE "$" "$$" word "${word}")
    string(APPEND line " '${word}'")
  endforeach()
  string(STRIP "${line}" line)
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# client_check_layering(): the build fails when a library's code uses a symbol that neither the
# library, the libraries it declares (and theirs, transitively) nor their third-party libraries
# define: a dependency that links only because the programs using the library add the other one.
# Each library is linked whole, every object whether referenced or not, into a probe program that
# gets only the library's declared dependencies; the linker names what is missing
# (cmake/LayeringLink.sh says what it means, and keeps an empty file for a probe that linked). The
# default build links the probes (build/layering/); CLIENT_LAYER_PROBES=OFF leaves them to another tree.
function(client_check_layering)
  # After the whole tree is configured, so that a link added anywhere (a test folder's
  # target_link_libraries on a library) is seen too.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} ID client_layer_links CALL client_check_layer_links)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} ID client_layer_compiles CALL client_judge_layer_compiles)
  if(NOT CLIENT_LAYER_PROBES)
    return()
  endif()
  add_library(layering_probe_main OBJECT ${CLIENT_CMAKE_DIR}/LayeringProbe.cpp)
  client_all_libraries(libs WITH_WHOLE)
  # Every library's archive with its level: a probe that linked looks there for the library its weak
  # undefined symbols and the names it looks up by dlsym belong to.
  set(archives)
  set(static_libs)
  foreach(lib IN LISTS libs)
    get_target_property(kind ${lib} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      list(APPEND static_libs ${lib})
      string(APPEND archives "${lib} ${CLIENT_LAYER_LEVEL_${lib}} $<TARGET_FILE:${lib}>\n")
    endif()
  endforeach()
  set(archive_list ${CMAKE_BINARY_DIR}/layering/archives.txt)
  file(GENERATE OUTPUT ${archive_list} CONTENT "${archives}")
  # Every probe at once, for a tree that builds only the libraries and their checks (scripts/test's
  # second build type).
  add_custom_target(client_layering_probes)
  foreach(lib IN LISTS libs)
    get_target_property(kind ${lib} TYPE)
    if(NOT kind STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    get_target_property(dir ${lib} SOURCE_DIR)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
    set(probe layering_${lib})
    add_executable(${probe} $<TARGET_OBJECTS:layering_probe_main>)
    target_link_libraries(${probe} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    # Its symbol table is read for weak symbols, so the link strips nothing (mold's --strip-debug drops every
    # symbol); the check empties the file once it has read it.
    add_dependencies(${probe} ${static_libs})
    add_dependencies(client_layering_probes ${probe})
    client_shell_words(launcher sh "${CLIENT_CMAKE_DIR}/LayeringLink.sh" ${lib} "${folder}" "${archive_list}")
    set_target_properties(${probe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layering
                          RULE_LAUNCH_LINK "${launcher}")
  endforeach()
endfunction()

# client_judge_layer_compiles(): every library target under src/ and its parts compile through
# cmake/LayeringCompile.sh, which fails a compile that read a file of a library not below it, however
# the compiler reached it. Run when the whole tree is configured, so that sources and options added
# to a library anywhere are judged too.
function(client_judge_layer_compiles)
  set(table ${CMAKE_BINARY_DIR}/layering/folders.txt)
  client_write_layer_folders(${table})
  client_layer_targets_below(targets "${CMAKE_SOURCE_DIR}")
  foreach(target IN LISTS targets)
    get_target_property(kind ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${dir}")
    client_layer_row_of(owner ${target})
    if(NOT owner OR kind STREQUAL "INTERFACE_LIBRARY" OR NOT folder MATCHES "^src(/|$)")
      continue()
    endif()
    client_shell_words(launcher sh "${CLIENT_CMAKE_DIR}/LayeringCompile.sh" ${owner} "${table}")
    set_property(TARGET ${target} PROPERTY RULE_LAUNCH_COMPILE "${launcher}")
  endforeach()
endfunction()
