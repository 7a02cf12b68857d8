# Shared build rules of the library family.

# kyrn_add_library(<name> SOURCES ... [LIBS ...] [PRIVATE_LIBS ...] [TEST_BUILD [TEST_LIBS ...]])
# A shared object with a public include/ folder, named exactly <name>.so (the names the
# loaders ask for), exporting only what its header marks KYRN_API.
# TEST_BUILD: the same objects also make the static library <name>_testing, which the
# library's tests link to reach its internal entry points (KYRN_INTERNAL, never exported from
# the shared object). Its dependencies are TEST_LIBS when given (the test builds of other
# libraries: one copy of each library per test process), else LIBS.
function(kyrn_add_library name)
  cmake_parse_arguments(ARG "TEST_BUILD" "" "SOURCES;LIBS;PRIVATE_LIBS;TEST_LIBS" ${ARGN})
  if(NOT ARG_TEST_BUILD)
    add_library(${name} SHARED ${ARG_SOURCES})
    kyrn_set_library_usage(${name} SHARED "${ARG_LIBS}" "${ARG_PRIVATE_LIBS}")
    return()
  endif()
  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  kyrn_set_library_usage(${name}_objects OBJECT "${ARG_LIBS}" "${ARG_PRIVATE_LIBS}")
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  kyrn_set_library_usage(${name} SHARED "${ARG_LIBS}" "${ARG_PRIVATE_LIBS}")
  if(NOT ARG_TEST_LIBS)
    set(ARG_TEST_LIBS ${ARG_LIBS})
  endif()
  add_library(${name}_testing STATIC $<TARGET_OBJECTS:${name}_objects>)
  kyrn_set_library_usage(${name}_testing STATIC "${ARG_TEST_LIBS}" "${ARG_PRIVATE_LIBS}")
  target_include_directories(${name}_testing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
endfunction()

# Include folders, definitions and dependencies of one library target (kind SHARED, OBJECT
# or STATIC).
function(kyrn_set_library_usage target kind libs private_libs)
  if(kind STREQUAL "SHARED")
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE KYRN_BUILDING_LIBRARY)
  if(libs)
    target_link_libraries(${target} PUBLIC ${libs})
  endif()
  if(private_libs)
    target_link_libraries(${target} PRIVATE ${private_libs})
  endif()
endfunction()

# kyrn_add_folder_order_test(<name> <root> <folder>...)
# A ctest check that each folder of <root>, listed lowest first, includes only itself and the
# folders listed before it (CheckFolderOrder.cmake).
function(kyrn_add_folder_order_test name root)
  list(JOIN ARGN " " folders)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DROOT=${root} "-DFOLDERS=${folders}"
           -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckFolderOrder.cmake)
endfunction()

# kyrn_add_test(<name> [OWN_MAIN] SOURCES ... [LIBS ...])
# A GoogleTest program registered with ctest. Tests run from the build's bin folder.
# OWN_MAIN: the sources bring their own main() (Qt tests create their application there).
function(kyrn_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  list(LENGTH ARG_SOURCES source_count)
  if(source_count GREATER 2)
    kyrn_precompile_headers(${name} std gtest)
  endif()
  if(KYRN_TEST_SHARDS)
    kyrn_add_test_shards(${name} ${source_count})
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                         DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# One ctest entry per test by default. With KYRN_TEST_SHARDS a test program runs as about one
# process per test source instead, each a GoogleTest shard (tests dealt out in turn): far fewer
# processes to start, which is most of what a sanitized test costs.
option(KYRN_TEST_SHARDS "Run each test program as a few shards instead of one process per test" OFF)

function(kyrn_add_test_shards name shards)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}/shard${index} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${name}/shard${index} PROPERTIES
      TIMEOUT 1200
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# kyrn_add_benchmark(<name> SOURCES ... [LIBS ...]): built when Google Benchmark is there;
# run by hand, never by ctest.
function(kyrn_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# Precompiled headers: the outside headers most sources of a target include, compiled once per
# target instead of once per source. Off by default under a compiler launcher (ccache does not
# cache sources built on a precompiled header unless told to be sloppy about it).
if(DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER} OR CMAKE_CXX_COMPILER_LAUNCHER)
  set(KYRN_PCH_DEFAULT OFF)
else()
  set(KYRN_PCH_DEFAULT ON)
endif()
option(KYRN_PCH "Precompile the heaviest outside headers of the large targets" ${KYRN_PCH_DEFAULT})

# The header sets, by name.
set(KYRN_PCH_SET_std <algorithm> <functional> <map> <memory> <string> <vector>)
set(KYRN_PCH_SET_qt <QtCore/QObject> <QtCore/QString> <QtCore/QTimer> <QtGui/QImage> <QtGui/QPainter>
    <QtWidgets/QApplication> <QtWidgets/QGraphicsItem> <QtWidgets/QGraphicsScene> <QtWidgets/QWidget>)
set(KYRN_PCH_SET_angelscript <angelscript.h>)
set(KYRN_PCH_SET_gtest <gtest/gtest.h> <gmock/gmock.h>)

# kyrn_precompile_headers(<target> <set>...): the named header sets, for the target's C++ sources.
function(kyrn_precompile_headers target)
  if(NOT KYRN_PCH OR NOT TARGET ${target})
    return()
  endif()
  set(headers)
  foreach(set IN LISTS ARGN)
    foreach(header IN LISTS KYRN_PCH_SET_${set})
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
