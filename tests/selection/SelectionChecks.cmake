# A tree's choice of test files (cmake/TestSelection.cmake) on small fixture files: a file
# is kept when a pattern selects one of its tests as CTest names it, or when it defines no test; a file of two
# suites, one selected, is kept whole; a pattern no file answers fails, naming it.
# Run as: cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -P SelectionChecks.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/TestSelection.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
function(fixture name text)
  file(WRITE ${WORK}/${name} "${text}")
endfunction()

fixture(list.txt "# comment line\n\n  ^Queue\\.  \n^Pool\\.Stress$\n^Params/Worker\\.\n^Worker\\.\n")
fixture(QueueTest.cpp "#include <gtest/gtest.h>\nTEST(Queue, Pops) {}\n")
# Two suites, one selected: kept whole.
fixture(PoolTest.cpp "TEST_F(PoolOther, Reads) {}\nTEST_F(\n    Pool,\n    Stress) {}\n")
# A test of the same suite the list does not name, and a name that only starts like a selected one.
fixture(PoolReadTest.cpp "TEST_F(Pool, Reads) {}\nTEST(Queues, Pops) {}\n")
# Helpers and writers define no test: always kept.
fixture(Writer.cpp "// TEST(Queue, InAComment)\nvoid writeOne() {}\n")
# CTest names a parameterised test Instance/Suite.Test/N, never Suite.Test: neither pattern answers it.
fixture(WorkerTest.cpp "TEST_P(Worker, Runs) {}\nINSTANTIATE_TEST_SUITE_P(Params, Worker, ::testing::Values(1));\n")
fixture(MacroTest.cpp "  MY_TEST(Queue, NotATest) {}\nTEST(Other, Runs) {}\n")

set(failures)
macro(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    list(APPEND failures "${what}: got [${actual}], expected [${expected}]")
  endif()
endmacro()

client_read_test_selection(${WORK}/list.txt)
expect("patterns" "${CLIENT_SELECTION_PATTERNS}" "^Queue\\.;^Pool\\.Stress$;^Params/Worker\\.;^Worker\\.")

set(all)
foreach(name IN ITEMS QueueTest.cpp PoolTest.cpp PoolReadTest.cpp Writer.cpp WorkerTest.cpp MacroTest.cpp)
  list(APPEND all ${WORK}/${name})
endforeach()
client_selected_sources(kept any ${all})
expect("kept" "${kept}" "${WORK}/QueueTest.cpp;${WORK}/PoolTest.cpp;${WORK}/Writer.cpp")
expect("any" "${any}" "TRUE")

# A binary of helpers and unselected tests alone holds no selected test.
client_selected_sources(kept any ${WORK}/Writer.cpp ${WORK}/PoolReadTest.cpp)
expect("kept, none selected" "${kept}" "${WORK}/Writer.cpp")
expect("any, none selected" "${any}" "FALSE")

if(MODE STREQUAL "check")
  # The child run: every pattern but the two of the parameterised test was answered above.
  client_check_test_selection()
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DWORK=${WORK}/child -DMODE=check
                        -P ${CMAKE_CURRENT_LIST_FILE}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  list(APPEND failures "a pattern no file answers passed the check")
elseif(NOT out MATCHES "\\^Params/Worker" OR NOT out MATCHES "\\^Worker" OR out MATCHES "\\^Queue" OR out MATCHES "\\^Pool")
  list(APPEND failures "the check named the wrong patterns: ${out}")
endif()

if(failures)
  list(JOIN failures "\n" shown)
  message(FATAL_ERROR "${shown}")
endif()
message(STATUS "test selection: every case as expected")
