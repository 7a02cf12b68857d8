# Checks that the folders of a source tree include only folders below them.
#   cmake -DROOT=<dir> "-DFOLDERS=<lowest> ... <highest>" -P CheckFolderOrder.cmake
# FOLDERS lists the folders of ROOT in dependency order, the lowest first. A file of one of
# them may include "<folder>/..." (or <folder>/...) only for a folder listed at or before its
# own. An include naming another folder of ROOT that the list leaves out (tests/, say) is
# refused as well. Every offending include is reported; any makes the script fail.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT OR NOT DEFINED FOLDERS)
  message(FATAL_ERROR "CheckFolderOrder: ROOT and FOLDERS are required")
endif()
separate_arguments(order UNIX_COMMAND "${FOLDERS}")

file(GLOB entries RELATIVE ${ROOT} ${ROOT}/*)
set(subfolders)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${ROOT}/${entry})
    list(APPEND subfolders ${entry})
  endif()
endforeach()

set(faults)
set(level 0)
foreach(folder IN LISTS order)
  if(NOT IS_DIRECTORY ${ROOT}/${folder})
    list(APPEND faults "${folder}: listed but not a folder of ${ROOT}")
  endif()
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp)
  list(SORT sources)
  foreach(source IN LISTS sources)
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^/>\"]+/")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" path "${include}")
      string(REGEX REPLACE "/.*$" "" target "${path}")
      if(NOT target IN_LIST subfolders)
        continue()  # a library's header, not one of ours
      endif()
      list(FIND order ${target} target_level)
      if(target_level EQUAL -1)
        list(APPEND faults "${source} includes \"${path}\": ${target} is outside the folder order")
      elseif(target_level GREATER level)
        list(APPEND faults "${source} includes \"${path}\": ${target} is above ${folder}")
      endif()
    endforeach()
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

if(faults)
  list(JOIN faults "\n  " report)
  message(FATAL_ERROR "Folders include folders above them (order: ${FOLDERS}):\n  ${report}")
endif()
message(STATUS "Folder order kept: ${FOLDERS}")
