# Script packages: the bindings are generated at build time by Debian's tolua++ 1.0.93 generator
# from the project's .pkg files (scripts/deps installs libtolua++5.1-dev).
#
# The run-time library: exactly one tolua++ run time is linked, Debian's static libtolua++5.1.a,
# on purpose. CEGUI's Lua script module (libCEGUILuaScriptModule) carries its own copy of the
# same 1.0.93 run time and exports the same tolua_* functions. The two copies agree on every
# registry key and table layout ("tolua_opened", "tolua_ubox", "tolua_gc", the type metatables
# and their const twins), so packages opened by either copy share classes and boxes on one state.
# Beyond that, only one copy runs: the module is not linked -Bsymbolic and calls its tolua_*
# through its relocations, and an executable that links both the static copy and the module
# (not dlopen) exports its own tolua_* definitions, which then take those calls. Do not add
# another tolua++ (a vendored copy or another build) beside these two.
#
# Writing a package (.pkg):
# - Spell types, names and registration order as the script API gives them; each group of
#   entries is its own .pkg, pulled into the package's main .pkg with $pfile at its place.
# - The generator hook (tolua/ClientHook.lua) applies the conventions the generator lacks:
#   saturating number conversions, 32-bit Win32 integers, no push-back of const references,
#   checked operator[] (overload clientscript::ClientScriptIndexInRange for the container), and
#   collectors named by a line "// tolua:collect TYPE", dead values after deleting entries, and a
#   guard that turns native exceptions into Lua errors. Never patch a generated file.
# - An entry other than the destructor that deletes its object gets a line of its own
#   "// tolua:release Class::Entry"; one called Delete, Release, Destroy or Free that leaves its
#   object alive gets "// tolua:keep Class::Entry" (without either the build stops). An object
#   native code hands to a script for one call is pushed lent (client_tolua_lend) and returned
#   with client_tolua_end_loan.
# - An entry without a native method: declare it "tolua_outside Shim @ Name" and write the small
#   inline Shim in the package's *Native.h, taking self first. Its messages name the entry (Name),
#   whatever the shim is called.
# - Native enumerations that scripts pass should have a fixed underlying type (enum E : int):
#   saturated values outside the enumerators are then well defined.
find_program(CLIENT_TOLUA_GENERATOR NAMES tolua++5.1 REQUIRED)
find_library(CLIENT_TOLUA_RUNTIME NAMES libtolua++5.1.a tolua++5.1 REQUIRED)
find_path(CLIENT_TOLUA_INCLUDE NAMES tolua++.h REQUIRED)
pkg_check_modules(CLIENT_LUA51 REQUIRED IMPORTED_TARGET lua5.1)

if(NOT TARGET client_tolua_runtime)
  add_library(client_tolua_runtime STATIC IMPORTED GLOBAL)
  set_target_properties(client_tolua_runtime PROPERTIES
    IMPORTED_LOCATION "${CLIENT_TOLUA_RUNTIME}"
    INTERFACE_INCLUDE_DIRECTORIES "${CLIENT_TOLUA_INCLUDE}"
    INTERFACE_LINK_LIBRARIES PkgConfig::CLIENT_LUA51)
endif()

set(CLIENT_TOLUA_HOOK "${CMAKE_CURRENT_LIST_DIR}/tolua/ClientHook.lua" CACHE INTERNAL "")
set(CLIENT_TOLUA_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/tolua/ToluaGenerate.cmake" CACHE INTERNAL "")

# client_tolua_package(OUT_VAR NAME PKG [DEPENDS file...])
# Generates ${CMAKE_CURRENT_BINARY_DIR}/<NAME>Bind.cpp from the package file PKG (and every .pkg
# beside it, which it may pull in with $pfile) and sets OUT_VAR to its path. The open function is
# tolua_<NAME>_open. The build fails when the generator produces nothing usable.
function(client_tolua_package out_var name pkg)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  get_filename_component(pkg "${pkg}" ABSOLUTE)
  get_filename_component(pkg_dir "${pkg}" DIRECTORY)
  file(GLOB pkg_parts CONFIGURE_DEPENDS "${pkg_dir}/*.pkg")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}Bind.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DTOLUA=${CLIENT_TOLUA_GENERATOR}" "-DHOOK=${CLIENT_TOLUA_HOOK}"
            "-DPKG=${pkg}" "-DNAME=${name}" "-DOUT=${out}" "-DROOT=${CMAKE_SOURCE_DIR}/src"
            "-DLAYERS=${CMAKE_SOURCE_DIR}/cmake/LayerIncludes.cmake" -P "${CLIENT_TOLUA_SCRIPT}"
    DEPENDS "${pkg}" ${pkg_parts} ${ARG_DEPENDS} "${CLIENT_TOLUA_HOOK}" "${CLIENT_TOLUA_SCRIPT}"
            "${CMAKE_SOURCE_DIR}/cmake/LayerIncludes.cmake" "${CMAKE_SOURCE_DIR}/cmake/Layers.cmake"
    COMMENT "Generating the ${name} script bindings"
    VERBATIM)
  # Generated wrappers are not held to the project's warning set. They are the two largest files of the
  # build and only move values between Lua and native calls: -O1 compiles them in half the time of -O2.
  set_source_files_properties("${out}" PROPERTIES COMPILE_OPTIONS "-w;-O1")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
