# Shared build helpers for every deliverable.
#
# Headers and include roots.  Headers that other targets use live in
# include/<lib>/ and are included as <lib/name.h>; headers used only inside
# one library stay in its own folder (src/), reached through a PRIVATE
# include directory.  A library exposes its public headers and no others:
# hdl_public_headers(<target> <lib>...) links <build>/include_roots/<target>/
# <lib> to include/<lib> and puts that folder on the target's PUBLIC include
# path (INTERFACE for an interface library), so a target that includes
# <lib/name.h> without linking the library does not build.  Sources are
# listed file by file in every CMakeLists (no globbing), tests included.

# Warnings for our own code.
add_library(hdl_warnings INTERFACE)
target_compile_options(hdl_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wno-unused-parameter>)

# hdl_public_headers(<target> <lib>...): see above.
function(hdl_public_headers target)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(lib IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/include/${lib})
      message(FATAL_ERROR "hdl_public_headers(${target}): include/${lib} does not exist")
    endif()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/include/${lib} ${root}/${lib} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# hdl_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# Builds one GoogleTest executable from a deliverable's tests/ folder and
# registers it with CTest.  Tests run with their source folder at hand through
# HDL_TEST_SOURCE_DIR and a scratch folder through HDL_TEST_TMP.
function(hdl_add_test name)
  if(NOT HDL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} hdl_testsupport GTest::gtest GTest::gtest_main hdl_warnings)
  target_compile_definitions(${name} PRIVATE
    HDL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    HDL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
    HDL_BINARY_ROOT="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set(tmo 600)
  if(T_TIMEOUT)
    set(tmo ${T_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${tmo}
    ENVIRONMENT "HDL_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# hdl_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> [CORPUS <folder>])
# A libFuzzer target; built only with -DHDL_BUILD_FUZZERS=ON and clang
# (the "fuzz" preset).  Its corpus (default: corpus/ beside the first
# source) keeps the inputs that found faults; scripts/fuzz.sh runs every
# target on its corpus (build/fuzz/fuzz-targets/<name> names the program and
# the corpus).  In the other builds the same source is linked with a driver
# that replays the corpus, registered as the test <name>_corpus, so that a
# fault found once stays mended.
function(hdl_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  list(GET F_SOURCES 0 first)
  get_filename_component(first ${first} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(corpus ${first} DIRECTORY)
  set(corpus ${corpus}/corpus)
  if(F_CORPUS)
    get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(HDL_BUILD_FUZZERS)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets/${name} CONTENT "$<TARGET_FILE:${name}>\n${corpus}\n")
  elseif(HDL_BUILD_TESTS AND IS_DIRECTORY ${corpus})
    add_executable(${name}_corpus ${F_SOURCES} ${PROJECT_SOURCE_DIR}/testsupport/fuzz_replay.cpp)
    target_link_libraries(${name}_corpus PRIVATE ${F_LIBS})
    add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${corpus})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300 LABELS corpus)
  endif()
endfunction()

# hdl_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(hdl_add_bench name)
  if(NOT HDL_BUILD_BENCH)
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: ${name} is not built")
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark hdl_warnings)
  target_compile_definitions(${name} PRIVATE HDL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in
# name order (for folders such as kernel/ and host/ whose parts are
# independent of each other).
function(hdl_add_subfolders)
  file(GLOB _children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endfunction()
