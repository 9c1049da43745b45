# The selection of the ThreadSanitizer tree's tests (cmake/Client.cmake): which files of a test binary it builds,
# from the CTest patterns scripts/ctest-select runs. Apart, so that tests/tsan/SelectionChecks.cmake runs it alone.

# client_read_threaded_patterns(LIST): CLIENT_THREADED_PATTERNS and CLIENT_THREADED_LIST, from LIST's lines (one
# CTest regular expression a line, `#` starting a comment line), as scripts/ctest-select reads them.
macro(client_read_threaded_patterns list)
  set(CLIENT_THREADED_LIST "${list}")
  file(STRINGS "${list}" _client_threaded_lines)
  set(CLIENT_THREADED_PATTERNS)
  foreach(_client_threaded_line IN LISTS _client_threaded_lines)
    string(STRIP "${_client_threaded_line}" _client_threaded_line)
    if(NOT _client_threaded_line STREQUAL "" AND NOT _client_threaded_line MATCHES "^#")
      list(APPEND CLIENT_THREADED_PATTERNS "${_client_threaded_line}")
    endif()
  endforeach()
  if(NOT CLIENT_THREADED_PATTERNS)
    message(FATAL_ERROR "${list} holds no pattern")
  endif()
endmacro()

# client_threaded_sources(OUT_SOURCES OUT_ANY source...): of a test binary's sources, those that define a test
# a pattern of the threaded list selects, and those that define no test; OUT_ANY is whether any source is of
# the first kind. A test's name is the one CTest gives it (Suite.Test, Instance/Suite.Test/0 for a
# parameterised one, Suite/0.Test for a typed one), matched as CTest matches it (CMake's regular expressions
# are CTest's; a pattern naming a parameterised test's instance answers none, its Suite.Test part does). A file
# of two suites, one selected, is kept whole. A helper that a test file defines for another file's tests belongs
# in a file of no test: left in a test file this tree drops, it fails the link, naming the helper. Each pattern
# that selects a file's test is recorded, for client_check_threaded_patterns.
function(client_threaded_sources out_srcs out_any)
  set(kept)
  set(any FALSE)
  foreach(src IN LISTS ARGN)
    file(READ "${src}" text)
    string(REGEX MATCHALL "(^|\n)[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t\n]*\\([ \t\n]*[A-Za-z0-9_]+[ \t\n]*,[ \t\n]*[A-Za-z0-9_]+"
           definitions "${text}")
    if(NOT definitions)
      list(APPEND kept "${src}")
      continue()
    endif()
    set(selected FALSE)
    foreach(definition IN LISTS definitions)
      string(REGEX REPLACE "^[ \t\n]*([A-Z_]+)[ \t\n]*\\([ \t\n]*([A-Za-z0-9_]+)[ \t\n]*,[ \t\n]*([A-Za-z0-9_]+)$" "\\1;\\2;\\3"
             parts "${definition}")
      list(GET parts 0 kind)
      list(GET parts 1 suite)
      list(GET parts 2 test)
      if(kind STREQUAL "TEST_P")
        set(test_name "Instance/${suite}.${test}/0")
      elseif(kind MATCHES "^TYPED_TEST")
        set(test_name "${suite}/0.${test}")
      else()
        set(test_name "${suite}.${test}")
      endif()
      foreach(pattern IN LISTS CLIENT_THREADED_PATTERNS)
        if(test_name MATCHES "${pattern}")
          set(selected TRUE)
          set_property(GLOBAL APPEND PROPERTY CLIENT_THREADED_MATCHED "${pattern}")
        endif()
      endforeach()
    endforeach()
    if(selected)
      list(APPEND kept "${src}")
      set(any TRUE)
    endif()
  endforeach()
  set(${out_srcs} ${kept} PARENT_SCOPE)
  set(${out_any} ${any} PARENT_SCOPE)
endfunction()

# client_check_threaded_patterns(): after every test folder, a pattern of the threaded list that no built
# file's test answers fails the configure (a suite renamed, moved, or its folder left out of the tree), so the
# ThreadSanitizer run cannot shrink quietly; scripts/ctest-select checks the discovered tests again.
function(client_check_threaded_patterns)
  get_property(matched GLOBAL PROPERTY CLIENT_THREADED_MATCHED)
  set(missing)
  foreach(pattern IN LISTS CLIENT_THREADED_PATTERNS)
    if(NOT pattern IN_LIST matched)
      list(APPEND missing "${pattern}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " shown)
    message(FATAL_ERROR "No test source of this tree defines a test these patterns of ${CLIENT_THREADED_LIST} "
                        "select (renamed, removed, or its folder not built):\n  ${shown}")
  endif()
endfunction()
