# Shared build helpers for every deliverable.
#
# Headers and include roots.  Headers that other targets use live in
# include/<lib>/ and are included as <lib/name.h>; headers used only inside
# one library stay in its own folder (src/), reached through a PRIVATE
# include directory.  A library exposes its public headers and no others:
# hdl_public_headers(<target> <path>...) links <build>/include_roots/<target>/
# <path> to include/<path> and puts that folder on the target's PUBLIC include
# path (INTERFACE for an interface library), so a target that includes
# <lib/name.h> without linking the library does not build.  A path is a
# folder (ukit40, kernel/control) or one header (kernel/model.h), for the
# libraries that share a folder of include/ (the kernel's parts).  There is
# no include path to the whole of include/.  Sources are
# listed file by file in every CMakeLists (no globbing), tests included.

# Warnings for our own code.
add_library(hdl_warnings INTERFACE)
target_compile_options(hdl_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wno-unused-parameter>)
# g++ 12 at -O2 reports std::string concatenations inlined from its own
# headers as out-of-bounds copies (a known false positive of that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(hdl_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-stringop-overflow>)
endif()
# In a unity build every source is an included file, and g++ takes a test
# fixture of a file's anonymous namespace, used as the base of a TEST_F class
# outside it, for a header's type leaking internal linkage.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(hdl_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# hdl_public_headers(<target> <lib>...): see above.
function(hdl_public_headers target)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  # Afresh on every configure, so a header taken off the list is gone
  # (removing the links leaves include/ alone).
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/include/${path})
      message(FATAL_ERROR "hdl_public_headers(${target}): include/${path} does not exist")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/include/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# hdl_sees_headers(<target> <library>...): <target> compiles against the
# public headers of each library without linking it, for code whose program
# chooses which build of that library it links (simprep2_dump: the static
# parts or libkernel.so), of a library loaded by name at run time
# (kernel_control and the SDF reader), or of the library that links this
# part (kernel_x86 inside the engine).
function(hdl_sees_headers target)
  foreach(lib IN LISTS ARGN)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

# How a deliverable joins the build (each function below says more):
#   hdl_add_test(name SOURCES ... LIBS ... [ENVIRONMENT VAR=value...])
#       GoogleTest program in tests/; every TEST is its own CTest entry
#       (name.Suite.Case), run in its own process, in parallel with the
#       others: a test never writes a fixed path (testsupport::ScratchDir),
#       and a skipped case shows as skipped.  DISABLED_ cases are not
#       registered (a test that runs itself as a child uses them).
#   hdl_add_program(name SOURCES ... LIBS ... [MISSING_FILE args...])
#       a command-line program: installed into bin/, and checked by the
#       program table test (--help, an unknown option, a missing file).  Its
#       main parses with plat::ParseCommandLine (include/platform/cli.h,
#       target platform_cli): --help -> usage on stdout, status 0; a usage
#       error -> reason and usage on stderr, status 2.
#   hdl_add_bench(name SOURCES ... LIBS ... [OWN_MAIN])   Google Benchmark
#       program (not installed, not built by the asan preset); without
#       OWN_MAIN it gets bench/support's main, which keeps the convention.
#   hdl_add_fuzzer(name SOURCES ... LIBS ... [CORPUS folder])   libFuzzer
#       target (fuzz preset); other builds replay its corpus as a test
#   hdl_install_library(target...)               shared library into lib/
#   hdl_install_data(DESTINATION sub FILES|DIRECTORY ... [EXCLUDE globs])
#       run-time data into share/hdlworks/<sub>
# Any other executable is checked by the program table test too; mark a
# helper that is no program with set_property(TARGET t PROPERTY HDL_KIND helper).

include(GNUInstallDirs)
include(GoogleTest OPTIONAL)
set(HDL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/hdlworks)
# Installed programs find the installed shared libraries beside them.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# A faster linker where one is installed (mold, else lld): CI links every
# test program twice, on machines that may have two cores.
set(HDL_LINKER "auto" CACHE STRING "Linker for -fuse-ld: auto (mold, lld or the default), mold, lld, bfd or default")
if(NOT HDL_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  set(_candidates ${HDL_LINKER})
  if(HDL_LINKER STREQUAL "auto")
    set(_candidates mold lld)
  endif()
  foreach(_ld IN LISTS _candidates)
    check_linker_flag(CXX "-fuse-ld=${_ld}" HDL_HAVE_LD_${_ld})
    if(HDL_HAVE_LD_${_ld})
      add_link_options(-fuse-ld=${_ld})
      message(STATUS "Linking with ${_ld}")
      break()
    endif()
  endforeach()
endif()

# Test programs' own code (GoogleTest's macros, fixtures, tables of cases)
# is costly to optimise and runs little: HDL_TEST_CODE_OPTIONS, given after
# the build's own flags, sets its level (the presets: -O1 in the optimised
# build, -O0 under the sanitizers, which check test code as closely at any
# level).  The libraries and programs a test runs keep the build's level.
set(HDL_TEST_CODE_OPTIONS "" CACHE STRING
  "Compile options for test programs' own sources, after the build type's (e.g. -O1); empty: the build's")
# hdl_test_code(<target>): <target> is a test program's own code.
function(hdl_test_code target)
  if(HDL_TEST_CODE_OPTIONS)
    separate_arguments(options UNIX_COMMAND "${HDL_TEST_CODE_OPTIONS}")
    target_compile_options(${target} PRIVATE ${options})
  endif()
endfunction()

# hdl_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>]
#              [ENVIRONMENT <VAR=value>...])
# Builds one GoogleTest executable from a deliverable's tests/ folder and
# registers each of its test suites with CTest as <name>.<Suite>, whose cases
# run in one process (ISOLATED: each case in its own, <name>.<Suite>.<Case>);
# they are listed when ctest starts, so a new TEST needs no new configure.  Tests
# run with their source folder at hand through HDL_TEST_SOURCE_DIR and a
# scratch folder through HDL_TEST_TMP (testsupport/main.cpp also moves HOME
# there).  TIMEOUT is per case (a suite gets its cases' sum); ENVIRONMENT entries are set for every case
# (e.g. HDLWORKS_REGISTRY=:memory:).
function(hdl_add_test name)
  if(NOT HDL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "ISOLATED" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_property(TARGET ${name} PROPERTY HDL_KIND test)
  hdl_test_code(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} hdl_testsupport hdl_testsupport_main GTest::gtest hdl_warnings)
  target_compile_definitions(${name} PRIVATE
    HDL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    HDL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
    HDL_BINARY_ROOT="${PROJECT_BINARY_DIR}")
  # GoogleTest's headers are most of a small test file's compile time: a
  # program of several files parses them once (a unity build does that by
  # itself).
  list(LENGTH T_SOURCES nsources)
  if(nsources GREATER_EQUAL 4 AND NOT CMAKE_UNITY_BUILD)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <testsupport/testsupport.h>)
  endif()
  set(tmo 300)
  if(T_TIMEOUT)
    set(tmo ${T_TIMEOUT})
  endif()
  if(T_LABELS)
    message(WARNING "hdl_add_test(${name}): LABELS is ignored; every case is labelled ${name}")
  endif()

  # The cases exist only once the program is built: ctest lists them when it
  # starts (cmake/GTestSuites.cmake) and runs each suite in one process, or
  # each case in its own where the suite's cases cannot share one (ISOLATED).
  set(env "HDL_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp" ${T_ENVIRONMENT})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
    "set(HDL_SUITES_PROGRAM [==[${name}]==])
set(HDL_SUITES_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
set(HDL_SUITES_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(HDL_SUITES_TIMEOUT ${tmo})
set(HDL_SUITES_ENVIRONMENT [==[${env}]==])
set(HDL_SUITES_ISOLATED ${T_ISOLATED})
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# hdl_add_program(<name> SOURCES <files...> LIBS <targets...>
#                 [MISSING_FILE <args...>] [LEAVES <files...>] [NO_INSTALL])
# A command-line program (linked with platform_cli for the convention
# above), installed into bin/.  MISSING_FILE gives the arguments of a run on
# an input that does not exist ("@MISSING@" stands for that file's path):
# the program table test expects status 1, the file named on standard error
# and nothing written but the LEAVES files (in the missing file's folder).
function(hdl_add_program name)
  cmake_parse_arguments(P "NO_INSTALL" "" "SOURCES;LIBS;MISSING_FILE;LEAVES" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS} platform_cli hdl_warnings)
  hdl_register_program(${name} MISSING_FILE ${P_MISSING_FILE} LEAVES ${P_LEAVES})
  if(NOT P_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# hdl_register_program(<target> [MISSING_FILE <args...>] [LEAVES <files...>])
# Puts an executable made otherwise into the program table test.
function(hdl_register_program name)
  cmake_parse_arguments(P "" "" "MISSING_FILE;LEAVES" ${ARGN})
  set_property(TARGET ${name} PROPERTY HDL_KIND program)
  # Arguments are kept with a unit separator (ASCII 31) between them.
  string(ASCII 31 us)
  string(REPLACE ";" "${us}" missing "${P_MISSING_FILE}")
  string(REPLACE ";" "${us}" leaves "${P_LEAVES}")
  set_property(TARGET ${name} PROPERTY HDL_MISSING_FILE "${missing}")
  set_property(TARGET ${name} PROPERTY HDL_LEAVES "${leaves}")
endfunction()

# hdl_install_library(<target>...): a shared library (or a module that a
# program loads) into lib/.
function(hdl_install_library)
  install(TARGETS ${ARGN} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# hdl_install_data(DESTINATION <sub> [FILES <files...>] [DIRECTORY <dirs...>]
#                  [EXCLUDE <globs...>])
# Data that programs or users need at run time, into share/hdlworks/<sub>.
function(hdl_install_data)
  cmake_parse_arguments(D "" "DESTINATION" "FILES;DIRECTORY;EXCLUDE" ${ARGN})
  if(D_FILES)
    install(FILES ${D_FILES} DESTINATION ${HDL_DATA_DIR}/${D_DESTINATION})
  endif()
  if(D_DIRECTORY)
    set(excludes)
    foreach(glob IN LISTS D_EXCLUDE)
      list(APPEND excludes PATTERN "${glob}" EXCLUDE)
    endforeach()
    # Scripts among the data (examples/yosys/flow.sh) stay executable.
    install(DIRECTORY ${D_DIRECTORY} DESTINATION ${HDL_DATA_DIR}/${D_DESTINATION} USE_SOURCE_PERMISSIONS ${excludes})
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
    set_property(TARGET ${name} PROPERTY HDL_KIND fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets/${name} CONTENT "$<TARGET_FILE:${name}>\n${corpus}\n")
  elseif(HDL_BUILD_TESTS AND IS_DIRECTORY ${corpus})
    add_executable(${name}_corpus ${F_SOURCES} ${PROJECT_SOURCE_DIR}/testsupport/fuzz_replay.cpp)
    set_property(TARGET ${name}_corpus PROPERTY HDL_KIND test)
    hdl_test_code(${name}_corpus)
    target_link_libraries(${name}_corpus PRIVATE ${F_LIBS})
    add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${corpus})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300 LABELS corpus)
  endif()
endfunction()

# hdl_add_bench(<name> SOURCES <files...> LIBS <targets...> [OWN_MAIN] [PLAIN])
# A benchmark under bench/: Google Benchmark, with a main that refuses
# unknown arguments (status 2) unless OWN_MAIN (whose main then calls
# benchsupport::Initialize); PLAIN for a timed command without Google
# Benchmark (its main parses with plat::ParseCommandLine).
function(hdl_add_bench name)
  if(NOT HDL_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "OWN_MAIN;PLAIN" "" "SOURCES;LIBS" ${ARGN})
  if(B_PLAIN)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} platform_cli hdl_warnings)
  else()
    if(NOT TARGET hdl_benchsupport)
      message(STATUS "Google Benchmark not found: ${name} is not built")
      return()
    endif()
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} hdl_benchsupport hdl_warnings)
    if(NOT B_OWN_MAIN)
      target_link_libraries(${name} PRIVATE hdl_benchsupport_main)
    endif()
  endif()
  target_compile_definitions(${name} PRIVATE HDL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  hdl_register_program(${name})
endfunction()

# Every executable target under `dir`, recursively.
function(_hdl_executables dir out)
  set(result)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND result ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _hdl_executables(${sub} more)
    list(APPEND result ${more})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# hdl_write_program_table(<test target>): after every folder was added, writes
# <build>/programs.tsv (name, path, missing-file arguments, files left) for the
# program table test: every executable that is not a test, a fuzzer or a
# marked helper.
function(hdl_write_program_table test_target)
  if(NOT TARGET ${test_target})
    return()
  endif()
  _hdl_executables(${PROJECT_SOURCE_DIR} exes)
  set(rows "")
  foreach(t IN LISTS exes)
    get_target_property(kind ${t} HDL_KIND)
    if(kind STREQUAL "test" OR kind STREQUAL "fuzzer" OR kind STREQUAL "helper")
      continue()
    endif()
    get_target_property(missing ${t} HDL_MISSING_FILE)
    get_target_property(leaves ${t} HDL_LEAVES)
    if(NOT missing)
      set(missing "")
    endif()
    if(NOT leaves)
      set(leaves "")
    endif()
    string(APPEND rows "${t}\t$<TARGET_FILE:${t}>\t${missing}\t${leaves}\n")
    add_dependencies(${test_target} ${t})
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/programs.tsv CONTENT "${rows}")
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
