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
  -Wno-error=stringop-overflow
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
