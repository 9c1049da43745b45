# The layer checks against the spellings they must refuse (cmake -DSOURCE=<checkout> -DWORK=<dir> -P).
# Each case lays a small tree of src/ folders named as in the layer table, adds the files that break
# (or keep) the table, runs the check and wants it to fail with a message that names both libraries,
# or to pass. The include check runs on the tree (cmake/LayerIncludes.cmake); the link check
# configures a small project of interface and static libraries (client_check_layer_links).
cmake_minimum_required(VERSION 3.25)
set(failures)

# The base tree: a header in each library the cases use.
function(lay_tree root)
  file(REMOVE_RECURSE "${root}")
  foreach(header foundation/Clock.h game/GameManager.h gui/GuiManager.h net/Network.h app/ServerOption.h
                 gui/scripting/GuiScriptGuardInternal.h d3d9/D3D9Device.h script/engine/EngineNative.h)
    file(WRITE "${root}/src/${header}" "#pragma once\n")
  endforeach()
endfunction()

# include_case(NAME EXPECT FILE CONTENT [FILE CONTENT...]): EXPECT is a regular expression the failing
# check's message must hold, or "" for a tree the check must pass.
function(include_case name expect)
  set(root "${WORK}/includes/${name}")
  lay_tree("${root}")
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files path content)
    file(WRITE "${root}/src/${path}" "${content}\n")
  endwhile()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${root}/src" -P "${SOURCE}/cmake/LayerIncludes.cmake"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failures "includes/${name}: the check refused a tree that keeps the table:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failures "includes/${name}: the check passed a tree it must refuse")
  elseif(NOT flat MATCHES "${expect}")
    list(APPEND failures "includes/${name}: the message does not match '${expect}':\n${out}")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(below "which is not below it")
include_case(angle_brackets "src/foundation/Clock.cpp \\(library foundation, level 0\\) includes <game/GameManager.h> .*library game \\(level 7\\), ${below}"
  foundation/Clock.cpp "#include <game/GameManager.h>")
include_case(relative_path "src/foundation/Clock.cpp \\(library foundation, level 0\\) includes \"../game/GameManager.h\" \\(src/game/GameManager.h\\) of library game \\(level 7\\), ${below}"
  foundation/Clock.cpp "#include \"../game/GameManager.h\"")
include_case(inline_file "src/foundation/Clock.inl \\(library foundation, level 0\\) includes \"game/GameManager.h\" .*library game"
  foundation/Clock.cpp "#include \"foundation/Clock.inl\""
  foundation/Clock.inl "#include \"game/GameManager.h\"")
# An included file of any name is read once something includes it.
include_case(included_text_file "src/foundation/Parts.txt \\(library foundation, level 0\\) includes \"game/GameManager.h\" .*library game"
  foundation/Clock.cpp "#include \"Parts.txt\""
  foundation/Parts.txt "  #  include \"game/GameManager.h\"")
include_case(include_next "src/foundation/Clock.cpp \\(library foundation, level 0\\) includes <game/GameManager.h>.*library game"
  foundation/Clock.cpp "#include_next <game/GameManager.h>")
include_case(computed_include "src/foundation/Clock.cpp \\(library foundation\\) has \"#include UP\": a header named by a macro"
  foundation/Clock.cpp "#define UP \"game/GameManager.h\"\n#include UP")
include_case(binding_package "src/script/engine/Server.pkg \\(library script_engine, level 12\\) includes \"app/ServerOption.h\" .*library app \\(level 14\\), ${below}"
  script/engine/Server.pkg "$#include \"app/ServerOption.h\"\nint ServerPort();")
include_case(pulled_package "src/script/engine/Parts.pkg \\(library script_engine, level 12\\) includes \"app/ServerOption.h\""
  script/engine/Main.pkg "$pfile \"Parts.pkg\""
  script/engine/Parts.pkg "$#include \"app/ServerOption.h\"")
# Libraries on one level stand side by side: neither includes the other.
include_case(same_level "src/gui/Chat.cpp \\(library gui, level 11\\) includes \"net/Network.h\" \\(src/net/Network.h\\) of library net \\(level 11\\), ${below}"
  gui/Chat.cpp "#include \"net/Network.h\"")
# "%:" is the digraph of "#": the compiler takes the line as an include.
include_case(digraph "src/foundation/Clock.cpp \\(library foundation, level 0\\) includes \"game/GameManager.h\".*library game \\(level 7\\), ${below}"
  foundation/Clock.cpp "%:include \"game/GameManager.h\"")
include_case(missing_header "src/foundation/Clock.cpp \\(library foundation, level 0\\) includes \"game/NotYetWritten.h\".*library game"
  foundation/Clock.cpp "#include \"game/NotYetWritten.h\"")
include_case(internal_header "src/gui/widgets/List.cpp \\(library gui\\) includes \"gui/scripting/GuiScriptGuardInternal.h\".*internal: only the files of gui/scripting, gui/cegui071 include it"
  gui/widgets/List.cpp "#include \"gui/scripting/GuiScriptGuardInternal.h\"")
# Inside a library with an order (gui's), a folder includes only its own and lower folders' headers.
set(order_of_gui "of the order of gui")
include_case(order_upward "src/gui/windows/Frame.cpp \\(gui/windows, level 3 ${order_of_gui}\\) includes \"gui/widgets/List.h\" \\(src/gui/widgets/List.h\\) of gui/widgets \\(level 5\\), ${below}"
  gui/widgets/List.h "#pragma once"
  gui/windows/Frame.cpp "#include \"gui/text/Font.h\"\n#include \"gui/widgets/List.h\""
  gui/text/Font.h "#pragma once")
include_case(order_relative "src/gui/budget/Count.cpp \\(gui/budget, level 0 ${order_of_gui}\\) includes \"../scripting/Entry.h\" \\(src/gui/scripting/Entry.h\\) of gui/scripting \\(level 6\\), ${below}"
  gui/scripting/Entry.h "#pragma once"
  gui/budget/Count.cpp "#include \"../scripting/Entry.h\"")
# Folders of one level stand side by side, as libraries do.
include_case(order_same_level "src/gui/renderer/Texture.cpp \\(gui/renderer, level 1 ${order_of_gui}\\) includes \"gui/system/Sounds.h\" \\(src/gui/system/Sounds.h\\) of gui/system \\(level 1\\), ${below}"
  gui/system/Sounds.h "#pragma once"
  gui/renderer/Texture.cpp "#include \"gui/system/Sounds.h\"")
# The files directly in gui/ stand at the top; a subfolder without a row stands nowhere.
include_case(order_top "src/gui/text/Font.cpp \\(gui/text, level 2 ${order_of_gui}\\) includes \"gui/GuiManager.h\" \\(src/gui/GuiManager.h\\) of gui \\(level 8\\), ${below}"
  gui/text/Font.cpp "#include \"gui/GuiManager.h\"")
include_case(order_folder_without_a_row "src/gui/notes/Note.h \\(library gui\\) lies in src/gui/notes, which the order of gui gives no level"
  gui/notes/Note.h "#pragma once")
include_case(keeps_the_order ""
  gui/text/Font.h "#pragma once"
  gui/windows/Frame.h "#pragma once\n#include \"gui/text/Font.h\"\n#include \"Own.h\""
  gui/windows/Own.h "#pragma once"
  gui/widgets/List.h "#pragma once\n#include \"../windows/Frame.h\""
  gui/widgets/additions/Tab.cpp "#include \"gui/widgets/List.h\"\n#include \"gui/windows/Frame.h\""
  gui/scripting/Entry.h "#pragma once\n#include \"gui/widgets/List.h\""
  gui/GuiManager.cpp "#include \"gui/GuiManager.h\"\n#include \"gui/widgets/List.h\"\n#include \"gui/scripting/Entry.h\"")
include_case(gl_header "src/game/Draw.cpp \\(library game\\) includes <GLES2/gl2.h>: only"
  game/Draw.cpp "#include <GLES2/gl2.h>")
include_case(keeps_the_table ""
  gui/Chat.cpp "#include \"game/GameManager.h\"\n#include <foundation/Clock.h>\n#include \"../foundation/Clock.h\"\n#include <string>\n#include \"lua.h\""
  gui/scripting/Entry.cpp "#include \"gui/scripting/GuiScriptGuardInternal.h\"\n#include \"GuiScriptGuardInternal.h\""
  gui/Fonts.cpp "#include <ft2build.h>\n#include FT_FREETYPE_H"
  # System headers whose folder is named like a library (<net/if.h> is the system's, not net's).
  foundation/Sockets.cpp "#include <net/if.h>\n#include <netinet/in.h>\n#include \"sys/types.h\""
  script/engine/Engine.pkg "$#include \"game/GameManager.h\"\n$pfile \"Parts.pkg\""
  script/engine/Parts.pkg "$#include \"script/engine/EngineNative.h\"")

# A path through a symbolic link goes up from where the link leads: "lnk/../Secret.h" beside
# src/foundation/lnk -> ../game/sub is src/game/Secret.h, whatever the spelling says.
set(root "${WORK}/includes/symbolic_link")
lay_tree("${root}")
file(WRITE "${root}/src/game/Secret.h" "#pragma once\n")
file(MAKE_DIRECTORY "${root}/src/game/sub")
file(CREATE_LINK ../game/sub "${root}/src/foundation/lnk" SYMBOLIC)
file(WRITE "${root}/src/foundation/Clock.cpp" "#include \"lnk/../Secret.h\"\n")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${root}/src" -P "${SOURCE}/cmake/LayerIncludes.cmake"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
if(rc EQUAL 0 OR NOT flat MATCHES "src/foundation/Clock.cpp \\(library foundation, level 0\\) includes \"lnk/../Secret.h\" \\(src/game/Secret.h\\) of library game \\(level 7\\)")
  list(APPEND failures "includes/symbolic_link: the include through a link into game was not refused:\n${out}")
endif()

# The generated bindings are checked as the code of the library whose package made them.
set(root "${WORK}/includes/generated")
lay_tree("${root}")
file(WRITE "${root}/EngineBind.cpp" "#include \"tolua++.h\"\n#include \"app/ServerOption.h\"\n")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${root}/src" "-DGENERATED=${root}/EngineBind.cpp"
                        "-DOWNER_OF=script/engine/Engine.pkg" -P "${SOURCE}/cmake/LayerIncludes.cmake"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
if(rc EQUAL 0 OR NOT flat MATCHES "EngineBind.cpp \\(library script_engine, level 12\\) includes \"app/ServerOption.h\".*library app")
  list(APPEND failures "includes/generated: the generated bindings' include of app was not refused:\n${out}")
endif()

# link_case(NAME EXPECT CMAKE-LINES): a project with an interface library per table library the cases
# use, each declaring the ones below it that the client's own declare, plus CMAKE-LINES; configured, it
# must fail with EXPECT in the message, or pass ("").
function(link_case name expect lines)
  set(dir "${WORK}/links/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(WRITE "${dir}/src/foundation/CMakeLists.txt" "add_library(foundation INTERFACE)\n")
  file(WRITE "${dir}/src/platform/CMakeLists.txt" "add_library(platform STATIC x.c)\ntarget_link_libraries(platform PUBLIC foundation)\n")
  file(WRITE "${dir}/src/platform/x.c" "int platform_x;\n")
  file(WRITE "${dir}/src/engine/CMakeLists.txt" "add_library(engine INTERFACE)\ntarget_link_libraries(engine INTERFACE foundation)\n")
  file(WRITE "${dir}/src/game/CMakeLists.txt" "add_library(game INTERFACE)\ntarget_link_libraries(game INTERFACE engine platform)\n")
  file(WRITE "${dir}/src/net/CMakeLists.txt" "add_library(net INTERFACE)\ntarget_link_libraries(net INTERFACE game)\n")
  file(WRITE "${dir}/src/gui/CMakeLists.txt" "add_library(gui INTERFACE)\ntarget_link_libraries(gui INTERFACE game)\n"
             "add_library(gui_cegui INTERFACE)\ntarget_link_libraries(gui INTERFACE gui_cegui)\n")
  file(WRITE "${dir}/CMakeLists.txt"
       "cmake_minimum_required(VERSION 3.25)\nproject(layering_fixture LANGUAGES C)\n"
       "include(\"${SOURCE}/cmake/Layers.cmake\")\nclient_read_layers()\n"
       "foreach(f foundation platform engine game net gui)\n  add_subdirectory(src/\${f})\nendforeach()\n"
       "client_check_layer_links()\n")
  # The case's lines stand in the last library's folder, as a library's own CMakeLists would hold them.
  file(APPEND "${dir}/src/gui/CMakeLists.txt" "${lines}\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${dir}" -B "${dir}/build" -G Ninja
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failures "links/${name}: the check refused links that keep the table:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failures "links/${name}: configuring passed links it must refuse")
  elseif(NOT flat MATCHES "${expect}")
    list(APPEND failures "links/${name}: the message does not match '${expect}':\n${out}")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

link_case(declared "the library platform \\(level 1, src/platform\\) declares engine \\(level 4\\), ${below}"
  "target_link_libraries(platform PUBLIC engine)")
link_case(through_a_target_without_a_row
  "the library gui \\(level 11, src/gui\\) links net \\(level 11\\) by way of gui -> bridge -> net, ${below}.*the library target bridge \\(src/gui\\) has no row in the layer table"
  "add_library(bridge INTERFACE)\ntarget_link_libraries(bridge INTERFACE net)\ntarget_link_libraries(gui INTERFACE bridge)")
link_case(generator_expression "the library platform \\(level 1, src/platform\\) declares game \\(level 7\\), ${below}"
  "target_link_libraries(platform PRIVATE \"$<LINK_ONLY:game>\")")
link_case(cycle "the library foundation \\(level 0, src/foundation\\) declares game \\(level 7\\), ${below}.*the library game \\(level 7, src/game\\) links itself back by way of game -> engine -> foundation -> game, a cycle"
  "target_link_libraries(foundation INTERFACE game)")
link_case(keeps_the_table "" "target_link_libraries(net INTERFACE platform foundation)")

# build_case(NAME EXPECT CMAKE-LINES [FILE CONTENT...]): a project of two client libraries made as the
# client makes them (cmake/Client.cmake: foundation, and game above it declaring foundation), their
# compiles judged and their layering probes linked, plus CMAKE-LINES after both and the files given
# (a file under src/ or beside it; CONTENT replaces the base one, "`" standing for ";"). Configured and built, it must fail
# with EXPECT in the message, or pass (""). What the build gives the compiler is judged here: include
# directories, precompiled and forced headers, sources and objects added, weak symbols, dlsym.
function(build_case name expect lines)
  set(dir "${WORK}/builds/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(WRITE "${dir}/src/foundation/CMakeLists.txt" "client_library(foundation)\n")
  file(WRITE "${dir}/src/foundation/Clock.cpp" "int Clock() { return 0; }\n")
  file(WRITE "${dir}/src/game/CMakeLists.txt" "client_library(game DEPS foundation)\n")
  file(WRITE "${dir}/src/game/GameManager.h" "#pragma once\nextern \"C\" int GameScore();\n")
  file(WRITE "${dir}/src/game/HostFunctions.h" "#pragma once\n")
  file(WRITE "${dir}/src/game/GameManager.cpp" "#include \"game/GameManager.h\"\nextern \"C\" int GameScore() { return 7; }\n")
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files path content)
    string(REPLACE "`" ";" content "${content}")
    file(WRITE "${dir}/${path}" "${content}\n")
  endwhile()
  file(WRITE "${dir}/CMakeLists.txt"
       "cmake_minimum_required(VERSION 3.25)\nproject(layering_build LANGUAGES C CXX)\n"
       "set(CMAKE_CXX_STANDARD 17)\nfind_package(Threads REQUIRED)\nset(CLIENT_LAYER_PROBES ON)\n"
       "include(\"${SOURCE}/cmake/Client.cmake\")\n"
       "list(APPEND CLIENT_LAYERS \"part game_objects game\")\nclient_read_layers()\n"
       "add_subdirectory(src/foundation)\nadd_subdirectory(src/game)\n${lines}\nclient_check_layering()\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${dir}" -B "${dir}/build" -G Ninja -DCLIENT_PCH=OFF
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${dir}/build" -- -k 0
                    RESULT_VARIABLE rc OUTPUT_VARIABLE built ERROR_VARIABLE built)
    string(APPEND out "${built}")
  endif()
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failures "builds/${name}: the build of a tree that keeps the table failed:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failures "builds/${name}: the build passed what it must refuse")
  elseif(NOT flat MATCHES "Layering.*${expect}")
    list(APPEND failures "builds/${name}: the message does not match '${expect}':\n${out}")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(compiled "library foundation \\(level 0\\) is compiled with src/game/[A-Za-z]+.h of library game \\(level 7\\), ${below}")
# A bare name found through another library's folder given as an include directory.
build_case(include_directory "${compiled}"
  "target_include_directories(foundation PRIVATE \${CMAKE_SOURCE_DIR}/src/game)"
  src/foundation/Clock.cpp "#include \"HostFunctions.h\"\nint Clock() { return 0` }")
# The same in a checkout whose path holds a space, as a player's "My Games" folder does: the build runs its
# checks there, and they read the paths whole.
build_case("My Games/include_directory" "${compiled}"
  "target_include_directories(foundation PRIVATE \${CMAKE_SOURCE_DIR}/src/game)"
  src/foundation/Clock.cpp "#include \"HostFunctions.h\"\nint Clock() { return 0` }")
# Headers outside src/, in the checkout or generated into the build tree, are followed.
build_case(header_outside_src "${compiled}"
  "target_include_directories(foundation PRIVATE \${CMAKE_SOURCE_DIR}/include)"
  include/Bridge.h "#include \"game/GameManager.h\""
  src/foundation/Clock.cpp "#include \"Bridge.h\"\nint Clock() { return 0` }")
build_case(generated_header "${compiled}"
  "file(WRITE \${CMAKE_BINARY_DIR}/generated/Made.h \"#include <game/HostFunctions.h>\\\\n\")
target_include_directories(foundation PRIVATE \${CMAKE_BINARY_DIR}/generated)"
  src/foundation/Clock.cpp "#include \"Made.h\"\nint Clock() { return 0` }")
build_case(precompiled_header "${compiled}"
  "target_precompile_headers(foundation PRIVATE <game/GameManager.h>)")
build_case(forced_include "${compiled}"
  "target_compile_options(foundation PRIVATE -include game/HostFunctions.h)")
build_case(added_source "the library foundation \\(level 0, src/foundation\\) compiles src/game/GameManager.cpp of library game \\(level 7\\), ${below}"
  "target_sources(foundation PRIVATE \${CMAKE_SOURCE_DIR}/src/game/GameManager.cpp)")
build_case(added_objects "the library foundation \\(level 0, src/foundation\\) compiles the objects of game_objects of library game \\(level 7\\), ${below}"
  "add_library(game_objects OBJECT src/game/GameManager.cpp)
target_sources(foundation PRIVATE $<TARGET_OBJECTS:game_objects>)")
build_case(weak_symbol "library foundation \\(level 0\\) declares GameScore weak and leaves it undefined: library game \\(level 7\\) defines it, ${below}" ""
  src/foundation/Clock.cpp "extern \"C\" __attribute__((weak)) int GameScore()`\nint Clock() { return GameScore ? GameScore() : 0` }")
# A probe linked without its symbol table hides its weak symbols: the check refuses it rather than pass it.
build_case(stripped_probe "the link check of library foundation cannot judge its probe: .* holds no symbols" "add_link_options(-s)")
# Under a path with a space too: the probe's check reads each archive's path whole.
build_case("My Games/dlsym" "library foundation \\(level 0\\) looks up GameScore by name through dlsym: library game \\(level 7\\) defines it, ${below}" ""
  src/foundation/Clock.cpp "#include <dlfcn.h>\nvoid* Clock() { return dlsym(RTLD_DEFAULT, \"GameScore\")` }")
# What a library that calls dlsym shares with the ones above it (the template code and type information
# both hold) is not a name it looks up.
set(shared_code "#include <dlfcn.h>\n#include <string>\n#include <typeinfo>\n#include <vector>\nstruct Listener { virtual ~Listener() {} }`")
build_case(dlsym_beside_shared_code "" ""
  src/foundation/Clock.cpp "${shared_code}\nvoid* Clock() { std::vector<std::string> names` names.push_back(typeid(Listener).name())`
  return names.empty() ? nullptr : dlsym(RTLD_DEFAULT, \"curl_easy_init\")` }"
  src/game/GameManager.cpp "${shared_code}\nextern \"C\" int GameScore() { std::vector<std::string> names` names.push_back(typeid(Listener).name())` return int(names.size())` }")
build_case(keeps_the_table "" "target_include_directories(game PRIVATE \${CMAKE_SOURCE_DIR}/src/foundation)"
  src/game/GameManager.cpp "#include \"game/GameManager.h\"\n#include <dlfcn.h>\nextern \"C\" __attribute__((weak)) int NowhereDefined()`\nextern \"C\" int GameScore() { return NowhereDefined ? 1 : dlsym(RTLD_DEFAULT, \"curl_easy_init\") != nullptr` }")

# A checkout wherever a player keeps it: a "$" (which the build tool reads as its own), an apostrophe,
# letters beyond ASCII and a path 226 characters long. Each one's compiles and probe links run their checks, which
# read the paths whole: a library that reaches above is refused, one that keeps the table builds.
string(LENGTH "${WORK}/builds//k" used)
math(EXPR missing "226 - ${used}")
string(REPEAT "x" ${missing} long_path)
foreach(path "a$b" "Lena's games" "Jeux vidéo" "${long_path}")
  build_case("${path}/include_directory" "${compiled}"
    "target_include_directories(foundation PRIVATE \${CMAKE_SOURCE_DIR}/src/game)"
    src/foundation/Clock.cpp "#include \"HostFunctions.h\"\nint Clock() { return 0` }")
  build_case("${path}/k" "" "")
endforeach()

# Under a "#", a ";" or a double quote CMake cannot configure: the checkout's path is refused at once, with
# one line that says why.
foreach(path "a#b" "a;b" "a\"b")
  set(dir "${WORK}/paths/${path}")
  file(REMOVE_RECURSE "${WORK}/paths")
  file(WRITE "${dir}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)\n"
       "include(\"${SOURCE}/cmake/CheckoutPath.cmake\")\nproject(path_fixture LANGUAGES C)\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${dir}" -B "${dir}/build" -G Ninja
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  string(REGEX MATCH "[#;\"]" character "${path}")
  if(rc EQUAL 0)
    list(APPEND failures "paths/${path}: a checkout under a '${character}' was configured")
  elseif(NOT flat MATCHES "The checkout's path holds a '${character}', which CMake cannot build from")
    list(APPEND failures "paths/${path}: the refusal does not say why:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}/paths")

if(failures)
  list(JOIN failures "\n" listed)
  message(FATAL_ERROR "The layer checks let through what they must refuse:\n${listed}")
endif()
message(STATUS "Layer checks: every refused spelling fails with both libraries named, the kept ones pass")
