# Shared build rules: warnings, sanitizers, the staged install root, and
# helpers that put programs, libraries and tests where they belong.

set(ZR_ROOT "${CMAKE_BINARY_DIR}/root" CACHE INTERNAL "staged install root")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${ZR_ROOT}/bin")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${ZR_ROOT}/lib")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/archive")
set(ZR_TEST_BIN "${CMAKE_BINARY_DIR}/test-bin")

add_compile_options(-Wall -Wextra)
if(ZR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Programs find the project's shared libraries beside them in the root.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib")
set(CMAKE_BUILD_RPATH "${ZR_ROOT}/lib")

# zr_add_program(name SOURCES ... LIBS ...): a program of the install root.
function(zr_add_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  if(ZR_SANITIZE)
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/program_sanitizer_options.cpp")
  endif()
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

# zr_add_shared_library(name SOURCES ... LIBS ...): a shared library of the
# root's lib folder (the outside libraries we write ourselves live here).
function(zr_add_shared_library name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

# zr_add_test(name SOURCES ... LIBS ...): a GoogleTest program run by CTest
# with VELM_ZRHOME set to the staged root.
function(zr_add_test name)
  if(NOT ZR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  if(ZR_SANITIZE)
    target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/sanitizer_options.cpp")
  endif()
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZR_TEST_BIN}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELM_ZRHOME=${ZR_ROOT}")
endfunction()

# Fuzz targets: built only in the fuzzing configuration (clang, ZR_FUZZ=ON,
# see scripts/fuzz), where every target is compiled with coverage and the
# sanitizers. A seed corpus for target NAME lives in tests/fuzz/NAME/.
option(ZR_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(ZR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZR_FUZZ needs clang (CXX=clang++)")
  endif()
  # Undefined behaviour stops the target like a crash, so a fuzz run fails on it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(zr_fuzzers)
endif()

# zr_add_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target, written as
# LLVMFuzzerTestOneInput, placed in ${CMAKE_BINARY_DIR}/fuzz.
function(zr_add_fuzzer name)
  if(NOT ZR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  add_dependencies(zr_fuzzers ${name})
endfunction()
