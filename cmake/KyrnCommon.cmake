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
  set_tests_properties(${name} PROPERTIES LABELS source_checks)
endfunction()

# Checks that read the sources, not the build (label source_checks): their verdict is the same
# in every tree, so a second tree of one checkout may leave them out (ctest -LE source_checks).

# Test programs and fuzz replays built without optimisation: under the sanitizers an optimised
# test source takes about three times as long to compile, while nearly all the time its tests
# run is spent in the libraries they test, which keep the tree's optimisation.
option(KYRN_UNOPTIMISED_TESTS "Compile the sources of test programs and fuzz replays at -O0" OFF)
function(kyrn_unoptimised_if_asked target)
  if(KYRN_UNOPTIMISED_TESTS)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# kyrn_optimised_test_sources(<source>...): test sources whose code under test is compiled into
# them (a header's templates), and so spends their run there, keep the tree's optimisation where
# the test programs are compiled at -O0; each is compiled on its own, outside the unity groups.
# Call it in the folder that adds the test program.
function(kyrn_optimised_test_sources)
  if(NOT KYRN_UNOPTIMISED_TESTS)
    return()
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  string(REGEX MATCH "-O[0-9gsz]*" tree_optimisation "${CMAKE_CXX_FLAGS_${build_type}}")
  if(tree_optimisation)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON COMPILE_OPTIONS ${tree_optimisation})
  endif()
endfunction()

# kyrn_add_test(<name> [OWN_MAIN] SOURCES ... [LIBS ...])
# A GoogleTest program registered with ctest. Tests run from the build's bin folder and find the
# helpers every test may use in testing/helpers/ (HangWatch.h).
# OWN_MAIN: the sources bring their own main() (Qt tests create their application there).
set(KYRN_TEST_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/testing/helpers)
function(kyrn_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${KYRN_TEST_SUPPORT_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  kyrn_unoptimised_if_asked(${name})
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
      TIMEOUT 2400
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# kyrn_add_benchmark(<name> SOURCES ... [LIBS ...]): built when Google Benchmark is there, with
# the harness of bench/ (SizeRatios.h, QtBenchmarkMain.h) on its include path; run by hand. A
# benchmark whose sources enter size-ratio cases (a line starting KYRN_SIZE_RATIO_CHECK) also
# makes the ctest entry size_ratios/<name>, which runs them in short and fails when a cost per
# item grows with the items (label size_ratios: CI runs them apart from the tests, on an
# otherwise quiet machine). Its sources are read at configure time, so a change to them
# configures the build again.
set(KYRN_BENCH_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/testing/bench)
function(kyrn_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${KYRN_BENCH_SUPPORT_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set(checked OFF)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} entered REGEX "^[ \t]*KYRN_SIZE_RATIO_CHECK\\(")
    if(entered)
      set(checked ON)
    endif()
  endforeach()
  if(checked)
    add_test(NAME size_ratios/${name} COMMAND ${name} --size_ratios WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(size_ratios/${name} PROPERTIES
      LABELS size_ratios TIMEOUT 900 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# kyrn_add_size_ratio_check_test(): the test of the size-ratio check itself, on
# testing/bench/size_ratios_fixture.cpp (a flat cost, one that grows past its bound, one that grows
# within it): the check must fail, print the three cases and name only the second at its end.
function(kyrn_add_size_ratio_check_test)
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(size_ratios_fixture ${KYRN_BENCH_SUPPORT_DIR}/size_ratios_fixture.cpp)
  target_include_directories(size_ratios_fixture PRIVATE ${KYRN_BENCH_SUPPORT_DIR})
  target_link_libraries(size_ratios_fixture PRIVATE benchmark::benchmark)
  add_test(NAME size_ratios_check_refuses
           COMMAND sh -c "\"$0\" --size_ratios; echo \"exit status $?\"" $<TARGET_FILE:size_ratios_fixture>)
  set(number "[0-9.]+ ns per item at +[0-9]+, +[0-9.]+ at +[0-9]+: +[0-9.]+ times")
  set_tests_properties(size_ratios_check_refuses PROPERTIES
    PASS_REGULAR_EXPRESSION "^Flat +${number} \\(bound 4\\)\nGrowingPastItsBound +${number} \\(bound 4\\)  FAILED\nGrowingWithinItsBound +${number} \\(bound 6\\)\nThe cost per item grows with the items, past the bound, in: GrowingPastItsBound\nexit status 1\n$")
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

# kyrn_add_unity_name_tests(): for every target of the tree with two sources or more, a ctest
# check that no two of its sources define the same file-scope name (check_unity_names.py), which
# a unity build would compile as one file: a name defined twice there stops the build or binds a
# call to the other source's overload, whichever sources happen to share a group. Call it once,
# after every folder is added.
function(kyrn_add_unity_name_tests)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(NOT Python3_Interpreter_FOUND)
    message(STATUS "No Python 3: the unity name checks are left out")
    return()
  endif()
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_unity_names.py)
  set(directories ${CMAKE_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      set(files)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|cxx)$")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${source} generated)
        if(NOT generated)
          list(APPEND files ${source})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES files)
      list(LENGTH files count)
      if(count LESS 2)
        continue()
      endif()
      list(JOIN files "\n" listed)
      set(list_file ${CMAKE_BINARY_DIR}/unity_names/${target}.txt)
      file(CONFIGURE OUTPUT ${list_file} CONTENT "${listed}\n" @ONLY)
      add_test(NAME unity_names/${target} COMMAND ${Python3_EXECUTABLE} ${script} ${target} ${list_file})
      set_tests_properties(unity_names/${target} PROPERTIES LABELS source_checks)
    endforeach()
  endwhile()
  # The check itself: a small set of sources with one clash of each kind and names that are not
  # clashes; it must name exactly the clashes.
  set(fixture ${CMAKE_SOURCE_DIR}/testing/fixtures/unity_names)
  file(GLOB fixture_sources ${fixture}/*.cpp ${fixture}/*.c)
  list(SORT fixture_sources)
  list(JOIN fixture_sources "\n" listed)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/unity_names/fixture.txt CONTENT "${listed}\n" @ONLY)
  add_test(NAME unity_names_check_refuses
           COMMAND ${Python3_EXECUTABLE} ${script} fixture ${CMAKE_BINARY_DIR}/unity_names/fixture.txt)
  file(STRINGS ${fixture}/expected_report.txt expected)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${fixture}/expected_report.txt)
  list(JOIN expected "\n" expected)
  # The report must be exactly the expected one: the regular expression matches only it.
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" expected "${expected}")
  set_tests_properties(unity_names_check_refuses PROPERTIES
    LABELS source_checks PASS_REGULAR_EXPRESSION "^${expected}\n$")
endfunction()

# kyrn_add_fuzz_target(<name> SOURCES ... [LIBS ...] CORPUS <folder>)
# A fuzz target: its sources define LLVMFuzzerTestOneInput (and may define LLVMFuzzerInitialize).
# With KYRN_FUZZ it links libFuzzer and is run by hand:
#   build-fuzz/bin/<name> -max_total_time=60 <a copy of the corpus folder>
# Without, it links a main that feeds each file of the corpus to the target once
# (testing/fuzz/replay_main.cpp, compiled once for all the targets). Either way ctest replays the seed
# corpus (fuzz_replay/<name>), so the seeds keep passing in every tree, under the sanitizers too.
set(KYRN_FUZZ_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/testing/fuzz)
function(kyrn_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${KYRN_FUZZ_SUPPORT_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT KYRN_FUZZ)
    kyrn_unoptimised_if_asked(${name})
  endif()
  if(KYRN_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME fuzz_replay/${name} COMMAND ${name} -runs=0 ${ARG_CORPUS}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  else()
    # The main is the same in every target, so it is compiled once for the tree. It finds the
    # target's LLVMFuzzerInitialize, if any, at link time (a weak reference): compiled in one
    # unity file with a target that defines it, the test would be folded away (and warned about)
    # and the declaration would make the definition weak.
    if(NOT TARGET kyrn_fuzz_replay_main)
      add_library(kyrn_fuzz_replay_main OBJECT ${KYRN_FUZZ_SUPPORT_DIR}/replay_main.cpp)
      set_target_properties(kyrn_fuzz_replay_main PROPERTIES UNITY_BUILD OFF)
      kyrn_unoptimised_if_asked(kyrn_fuzz_replay_main)
    endif()
    target_link_libraries(${name} PRIVATE kyrn_fuzz_replay_main)
    add_test(NAME fuzz_replay/${name} COMMAND ${name} ${ARG_CORPUS} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  set_tests_properties(fuzz_replay/${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
