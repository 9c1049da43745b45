# Runs scenegen as the build runs it and checks what a build relies on:
# - a run into a new bundle succeeds and prints nothing (the build shows a step's output, and any
#   line there reads as a fault);
# - a later run replaces each file whole, a new file moved into place rather than the old one
#   written over: the first run's files, held through hard links, keep what they held (so a client
#   reading the bundle meanwhile never meets a file half written);
# - two runs into one bundle at once both succeed and leave the files one run writes, with no
#   staging folder left beside the bundle.
#   cmake -DSCENEGEN=<scenegen> -DWORK=<scratch folder> -P ScenegenRuns.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
set(bundle "${WORK}/bundle")

execute_process(COMMAND "${SCENEGEN}" "${bundle}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scenegen failed (${status}):\n${out}${err}")
endif()
if(NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "scenegen printed, with nothing wrong:\n${out}${err}")
endif()

file(GLOB_RECURSE files RELATIVE "${bundle}" "${bundle}/*")
foreach(expected gamedata/maps/sample2/terrain.txt gamedata/scene/scenesound_1.txt models/sample/role.p3d)
  if(NOT expected IN_LIST files)
    message(FATAL_ERROR "scenegen wrote no ${expected}")
  endif()
endforeach()
# What each file holds, then a hard link to it whose bytes are marked: a file written over in place
# loses the mark, a file replaced leaves the linked one as it was.
set(mark "written by the first run")
foreach(f IN LISTS files)
  file(SHA256 "${bundle}/${f}" sum)
  set(first_${f} ${sum})
  get_filename_component(dir "${WORK}/linked/${f}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(CREATE_LINK "${bundle}/${f}" "${WORK}/linked/${f}")
  file(WRITE "${WORK}/linked/${f}" "${mark}")
endforeach()

# Two runs at once (a pipeline's commands run side by side).
execute_process(COMMAND "${SCENEGEN}" "${bundle}" COMMAND "${SCENEGEN}" "${bundle}" RESULTS_VARIABLE statuses
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT statuses STREQUAL "0;0")
  message(FATAL_ERROR "two scenegen runs at once into one bundle: exit statuses ${statuses}\n${out}${err}")
endif()
foreach(f IN LISTS files)
  file(READ "${WORK}/linked/${f}" held)
  if(NOT held STREQUAL mark)
    message(FATAL_ERROR "scenegen wrote ${f} over in place, where a reader may meet it half written")
  endif()
  file(SHA256 "${bundle}/${f}" sum)
  if(NOT sum STREQUAL first_${f})
    message(FATAL_ERROR "${f} differs after two runs at once from what one run writes")
  endif()
endforeach()
file(GLOB leftovers "${WORK}/bundle.*")
if(leftovers)
  message(FATAL_ERROR "scenegen left its staging folders beside the bundle: ${leftovers}")
endif()
