# Compiler settings shared by every target of the project.

option(UVO_WERROR "Treat compiler warnings as errors" ON)
set(UVO_SANITIZE "" CACHE STRING "Sanitizers to build with (for example: address,undefined)")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE
  -Wall -Wextra
  $<$<BOOL:${UVO_WERROR}>:-Werror>
  # g++ 12 reports false -Wstringop-overflow on atomics at -O3 and under sanitizers: shown, never fatal.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-error=stringop-overflow>
  # __FILE__ relative to the project root, so recorded source locations do not depend on the checkout
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

if(UVO_SANITIZE)
  target_compile_options(project_options INTERFACE -fsanitize=${UVO_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=${UVO_SANITIZE})
endif()

# Adds a GoogleTest program that CTest runs case by case.
function(uvo_add_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE project_options ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "LANG=C.UTF-8")
endfunction()

# Fuzz targets. Every target is a file defining LLVMFuzzerTestOneInput; its seeds live in
# <DIR>/corpus/<name>/ and the inputs that once failed in <DIR>/regressions/<name>/. The ordinary
# build links each target with a replay driver that CTest runs over both folders; with UVO_FUZZ
# (clang only) the tree is instrumented and <name>_fuzzer is a libFuzzer program as well.
option(UVO_FUZZ "Build libFuzzer programs for the fuzz targets (clang)" OFF)
if(UVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "UVO_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  target_compile_options(project_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

# uvo_add_fuzz_target(<name> DIR <folder> SOURCES ... LIBRARIES ...)
function(uvo_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE project_options ${ARG_LIBRARIES})
  add_test(NAME fuzz_replay.${name}
           COMMAND ${name}_replay ${ARG_DIR}/corpus/${name} ${ARG_DIR}/regressions/${name})
  set_tests_properties(fuzz_replay.${name} PROPERTIES ENVIRONMENT "LANG=C.UTF-8")
  if(UVO_FUZZ)
    add_executable(${name}_fuzzer ${ARG_SOURCES})
    target_link_libraries(${name}_fuzzer PRIVATE project_options ${ARG_LIBRARIES})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
