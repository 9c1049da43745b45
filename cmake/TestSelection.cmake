# A tree's selection of tests (CLIENT_TEST_SELECTION, cmake/Client.cmake): which files of a test binary it builds,
# from a list of CTest patterns, as scripts/ctest-select reads it. The ThreadSanitizer tree builds the threaded
# tests alone, CI's optimised tree the few the sanitizer tree cannot run. Apart, so that
# tests/selection/SelectionChecks.cmake runs it alone.

# client_read_test_selection(LIST): CLIENT_SELECTION_PATTERNS and CLIENT_SELECTION_LIST, from LIST's lines (one
# CTest regular expression a line, `#` starting a comment line).
macro(client_read_test_selection list)
  set(CLIENT_SELECTION_LIST "${list}")
  file(STRINGS "${list}" _client_selection_lines)
  set(CLIENT_SELECTION_PATTERNS)
  foreach(_client_selection_line IN LISTS _client_selection_lines)
    string(STRIP "${_client_selection_line}" _client_selection_line)
    if(NOT _client_selection_line STREQUAL "" AND NOT _client_selection_line MATCHES "^#")
      list(APPEND CLIENT_SELECTION_PATTERNS "${_client_selection_line}")
    endif()
  endforeach()
  if(NOT CLIENT_SELECTION_PATTERNS)
    message(FATAL_ERROR "${list} holds no pattern")
  endif()
endmacro()

# client_selected_sources(OUT_SOURCES OUT_ANY source...): of a test binary's sources, those that define a test
# a pattern of the selection selects, and those that define no test; OUT_ANY is whether any source is of
# the first kind. A test's name is the one CTest gives it (Suite.Test, Instance/Suite.Test/0 for a
# parameterised one, Suite/0.Test for a typed one), matched as CTest matches it (CMake's regular expressions
# are CTest's; a pattern naming a parameterised test's instance answers none, its Suite.Test part does). A file
# of two suites, one selected, is kept whole. A helper that a test file defines for another file's tests belongs
# in a file of no test: left in a test file this tree drops, it fails the link, naming the helper. Each pattern
# that selects a file's test is recorded, for client_check_test_selection.
function(client_selected_sources out_srcs out_any)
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
      foreach(pattern IN LISTS CLIENT_SELECTION_PATTERNS)
        if(test_name MATCHES "${pattern}")
          set(selected TRUE)
          set_property(GLOBAL APPEND PROPERTY CLIENT_SELECTION_MATCHED "${pattern}")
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

# client_check_test_selection(): after every test folder, a pattern of the selection that no built file's test
# answers fails the configure (a suite renamed, moved, or its folder left out of the tree), so the tree's run
# cannot shrink quietly; scripts/ctest-select checks the ThreadSanitizer tree's discovered tests again.
function(client_check_test_selection)
  get_property(matched GLOBAL PROPERTY CLIENT_SELECTION_MATCHED)
  set(missing)
  foreach(pattern IN LISTS CLIENT_SELECTION_PATTERNS)
    if(NOT pattern IN_LIST matched)
      list(APPEND missing "${pattern}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " shown)
    message(FATAL_ERROR "No test source of this tree defines a test these patterns of ${CLIENT_SELECTION_LIST} "
                        "select (renamed, removed, or its folder not built):\n  ${shown}")
  endif()
endfunction()
