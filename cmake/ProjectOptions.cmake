# Compiler settings shared by every target of the project.

option(UVO_WERROR "Treat compiler warnings as errors" ON)
set(UVO_SANITIZE "" CACHE STRING "Sanitizers to build with (for example: address,undefined)")

include(${CMAKE_CURRENT_LIST_DIR}/UnityBuild.cmake)

# lld links a sanitizer build's test programs three to four times faster than GNU ld, for g++ and
# clang alike (scripts/setup.sh installs it).
option(UVO_LLD "Link with lld where it is installed" ON)
if(UVO_LLD)
  find_program(UVO_LLD_PROGRAM ld.lld)
  if(UVO_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "ld.lld not found: linking with the compiler's default linker")
  endif()
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Without these sloppiness settings ccache passes every file built with the precompiled header
  # straight to the compiler, uncached.
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${CCACHE_PROGRAM})
endif()

# __FILE__ relative to the project root, so recorded source locations do not depend on the checkout;
# the second form covers compilers handed paths relative to the build folder (ccache's base_dir).
set(uvo_macro_prefix_maps -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
file(RELATIVE_PATH uvo_source_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/$" "" uvo_source_from_build "${uvo_source_from_build}")
if(uvo_source_from_build)
  list(APPEND uvo_macro_prefix_maps -fmacro-prefix-map=${uvo_source_from_build}/=)
endif()
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE
  -Wall -Wextra
  $<$<BOOL:${UVO_WERROR}>:-Werror>
  # g++ 12 reports false -Wstringop-overflow on atomics at -O3 and under sanitizers: shown, never fatal.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-error=stringop-overflow>
  # What guards a member is checked where clang can (<thread_safety/thread_safety.h>).
  $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>
  # The settings classes keep the older framework's layout, virtual functions without a virtual
  # destructor; tests own them by their exact class.
  $<$<AND:$<CXX_COMPILER_ID:Clang>,$<BOOL:$<TARGET_PROPERTY:UVO_TEST_CODE>>>:-Wno-delete-non-abstract-non-virtual-dtor>
  ${uvo_macro_prefix_maps})

if(UVO_SANITIZE)
  target_compile_options(project_options INTERFACE -fsanitize=${UVO_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=${UVO_SANITIZE})
  # Undefined behaviour stops the program, so that a test cannot pass over it.
  if(UVO_SANITIZE MATCHES "undefined")
    target_compile_options(project_options INTERFACE -fno-sanitize-recover=undefined)
  endif()
  # g++ checks every memory access with a call into the runtime instead of inline code: the same
  # checks, a tenth less compile time.
  if(UVO_SANITIZE MATCHES "address")
    target_compile_options(project_options INTERFACE
      $<$<CXX_COMPILER_ID:GNU>:--param=asan-instrumentation-with-call-threshold=0>)
  endif()
endif()

# Optimisation by kind of code, outside Debug. Test code measures nothing of speed, and most of a
# test file's compile time is code generation, not headers: it is built at -Og with line tables
# only (enough for stack traces), and the libraries keep the build type's optimisation. A sanitizer
# build checks behaviour, not speed: at -O2 the instrumentation triples the compile time of every
# file, so its libraries are built at -Og with every check. Its test code is built at -O0 without
# the checks whose cost grows with the mass of assertion code rather than with the code under test,
# which together took two thirds of a test file's compile time: the scope of test-local variables,
# null and alignment of every reference (a null access still stops at the address sanitizer) and
# the dynamic type of every polymorphic call (the libraries check theirs).
# Targets of test code set the property UVO_TEST_CODE (uvo_use_test_options).
if(UVO_SANITIZE)
  set(uvo_library_optimisation -Og -g1)
  set(uvo_test_optimisation -O0 -g1)
  if(UVO_SANITIZE MATCHES "address")
    list(APPEND uvo_test_optimisation -fno-sanitize-address-use-after-scope)
  endif()
  if(UVO_SANITIZE MATCHES "undefined")
    list(APPEND uvo_test_optimisation -fno-sanitize=null,alignment,vptr)
  endif()
else()
  set(uvo_library_optimisation "")
  set(uvo_test_optimisation -Og -g1)
endif()
set(uvo_is_test_code "$<BOOL:$<TARGET_PROPERTY:UVO_TEST_CODE>>")
target_compile_options(project_options INTERFACE
  "$<$<AND:$<NOT:$<CONFIG:Debug>>,${uvo_is_test_code}>:${uvo_test_optimisation}>"
  "$<$<AND:$<NOT:$<CONFIG:Debug>>,$<NOT:${uvo_is_test_code}>>:${uvo_library_optimisation}>")
# A module must unload on dlclose once it answers that it can: GCC's unique symbols for the
# statics of inline functions and templates would pin it in the process for good.
target_compile_options(project_options INTERFACE
  "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:${uvo_is_test_code}>>:-fno-gnu-unique>")

option(UVO_TEST_PCH "Build test code with one precompiled header of GoogleTest and the standard library" ON)
add_library(uvo_test_options INTERFACE)
target_link_libraries(uvo_test_options INTERFACE project_options GTest::gtest Threads::Threads)

# The owner of the shared precompiled header. Every target that reuses it must be compiled with
# the same options, which uvo_test_options gives them; that includes the code model, so test code,
# executables and object libraries alike, takes the compiler's default (position-independent
# executables) instead of CMake's -fPIC for libraries and -fPIE for programs.
if(UVO_TEST_PCH)
  add_library(uvo_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  set_target_properties(uvo_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF UVO_TEST_CODE ON UNITY_BUILD OFF)
  target_link_libraries(uvo_test_pch PRIVATE uvo_test_options)
  target_precompile_headers(uvo_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/test_pch.h)
endif()

# Compiles a target's sources as test code (options and precompiled header above).
function(uvo_use_test_options target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF UVO_TEST_CODE ON UNITY_BUILD OFF)
  target_link_libraries(${target} PRIVATE uvo_test_options)
  if(UVO_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM uvo_test_pch)
  endif()
endfunction()

# CTest runs each GoogleTest case in a process of its own (handy with ctest -R), or each test program
# once: a process start costs more than most cases, several times more under the sanitizers.
option(UVO_TEST_PER_CASE "Register every GoogleTest case with CTest (OFF: one CTest test per program)" ON)

# The test programs that start threads. ThreadSanitizer's stage of scripts/test.sh builds only
# these (target uvo_threaded_tests) and runs them by their CTest label "threads": a program that
# starts threads goes into this list.
set(UVO_THREADED_TESTS
  agent_tests
  corvane_tests
  loopback_transport_tests
  marlet_tests
  ornwick_tests
  ostinel_tests
  pal_tests
  pal_user_tests
  pallimor_tests
  pilvan_tests
  platform_infrastructure_tests
  plugin_admin_tests
  plugin_console_base_tests
  plugin_controller_tests
  plugin_folder_tests
  plugin_library_tests
  plugin_page_tables_tests
  plugin_settings_tests
  plugin_tests
  plugin_trace_tests
  product_common_tests
  quor_server_tests
  quindle_tests
  quorlink_tests
  selvane_tests
  tgbgui_tests
  tovrin_tests
  ui_common_tests
  uvo_remoting_tests
  uvo_serialization_tests
  uvo_system_module_tests
  uvo_system_tests
  zenhal_loader_tests
)
add_custom_target(uvo_threaded_tests)

# Tests write nothing of the user's, and each starts from empty state of its own: CTest runs every
# test through cmake/test_launcher.sh (UVO_TEST_LAUNCHER, before the command), which gives it a
# registry store, a host data folder, data-protection key folders and XDG folders in a new folder
# under <build>/test_state/<name>/, removed after the run or kept when the test fails. The cases of
# a program that CTest runs one by one each get their own. A test that checks a per-user default
# sets HOME or these variables itself.
set(UVO_TEST_LAUNCHER sh ${PROJECT_SOURCE_DIR}/cmake/test_launcher.sh)
set(uvo_test_state_variables PAL_REGISTRY_DIR UVO_HOST_DATA_DIR PAL_PROTECT_MACHINE_DIR XDG_DATA_HOME
    XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME)

# Sets <var> to the environment of the test <name> for the launcher (which sets LANG=C.UTF-8 as
# well), with the further NAME=VALUE entries given; a state variable or LANG among them keeps its
# value. Without entries it is a single one, which the properties of discovered cases can carry.
function(uvo_test_environment name var)
  set(environment UVO_TEST_STATE_DIR=${PROJECT_BINARY_DIR}/test_state/${name})
  set(own)
  foreach(entry IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" variable "${entry}")
    if(variable IN_LIST uvo_test_state_variables OR variable STREQUAL "LANG")
      list(APPEND own ${variable})
    endif()
    list(APPEND environment "${entry}")
  endforeach()
  if(own)
    list(JOIN own " " own)
    list(APPEND environment "UVO_TEST_OWN_STATE=${own}")
  endif()
  set(${var} ${environment} PARENT_SCOPE)
endfunction()

# Gives the test <name>, added here with add_test(NAME <name> COMMAND ${UVO_TEST_LAUNCHER} ...),
# the environment of uvo_test_environment, and the further NAME=VALUE entries given.
function(uvo_set_test_environment name)
  uvo_test_environment(${name} environment ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# Sets <var> to the CTest properties of the test program <name>'s tests but their environment; a
# program of UVO_THREADED_TESTS is labelled "threads" and built by uvo_threaded_tests.
function(uvo_test_properties name var)
  set(properties)
  if(name IN_LIST UVO_THREADED_TESTS)
    add_dependencies(uvo_threaded_tests ${name})
    list(APPEND properties LABELS threads)
  endif()
  set(${var} ${properties} PARENT_SCOPE)
endfunction()

# Adds a GoogleTest program to CTest.
#   uvo_add_test_program(<name> SOURCES ... LIBRARIES ...)
function(uvo_add_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  uvo_use_test_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main Threads::Threads)
  uvo_register_test_program(${name} ${UVO_TEST_PER_CASE})
endfunction()

# Registers the GoogleTest program <name> with CTest: each case a test of its own when <per_case>
# is true, else the program once.
function(uvo_register_test_program name per_case)
  uvo_test_properties(${name} properties)
  # Discovered cases get single values only (a case whose name holds a bracket is left out of the
  # list of cases that could take more): the environment is one entry.
  uvo_test_environment(${name} environment)
  if(per_case)
    # The discovered tests run the program through its launcher property (the listing as well,
    # where the launcher leaves it alone); CMake before 3.29 has only the emulator's.
    if(CMAKE_VERSION VERSION_LESS 3.29)
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${UVO_TEST_LAUNCHER}")
    else()
      set_target_properties(${name} PROPERTIES TEST_LAUNCHER "${UVO_TEST_LAUNCHER}")
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ${properties} ENVIRONMENT "${environment}")
  else()
    add_test(NAME ${name} COMMAND ${UVO_TEST_LAUNCHER} $<TARGET_FILE:${name}> --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ${properties} ENVIRONMENT "${environment}")
  endif()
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
  # INCLUDES and SYSTEM_INCLUDES: private include folders of both programs (a target's own sources).
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;LIBRARIES;INCLUDES;SYSTEM_INCLUDES" ${ARGN})
  # One replay driver, compiled once for every target.
  if(NOT TARGET uvo_fuzz_replay_main)
    add_library(uvo_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    set_target_properties(uvo_fuzz_replay_main PROPERTIES POSITION_INDEPENDENT_CODE OFF UVO_TEST_CODE ON UNITY_BUILD OFF)
    target_link_libraries(uvo_fuzz_replay_main PRIVATE project_options)
  endif()
  add_executable(${name}_replay ${ARG_SOURCES})
  set_target_properties(${name}_replay PROPERTIES POSITION_INDEPENDENT_CODE OFF UVO_TEST_CODE ON UNITY_BUILD OFF)
  target_link_libraries(${name}_replay PRIVATE project_options uvo_fuzz_replay_main ${ARG_LIBRARIES})
  target_include_directories(${name}_replay PRIVATE ${ARG_INCLUDES})
  target_include_directories(${name}_replay SYSTEM PRIVATE ${ARG_SYSTEM_INCLUDES})
  add_test(NAME fuzz_replay.${name}
           COMMAND ${UVO_TEST_LAUNCHER} $<TARGET_FILE:${name}_replay> ${ARG_DIR}/corpus/${name}
                   ${ARG_DIR}/regressions/${name})
  uvo_set_test_environment(fuzz_replay.${name})
  if(UVO_FUZZ)
    add_executable(${name}_fuzzer ${ARG_SOURCES})
    target_link_libraries(${name}_fuzzer PRIVATE project_options ${ARG_LIBRARIES})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_include_directories(${name}_fuzzer PRIVATE ${ARG_INCLUDES})
    target_include_directories(${name}_fuzzer SYSTEM PRIVATE ${ARG_SYSTEM_INCLUDES})
  endif()
endfunction()
