# Helpers every component uses, so that all targets share flags, test registration and fuzzing.

set(ZX_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(zx_apply_flags target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZX_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports a false -Wrestrict inside std::string's operator+ at -O3 (its bug 105329).
    target_compile_options(${target} PRIVATE -Werror -Wno-error=restrict)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # libstdc++ 12 gates <expected> on the final concepts macro, which clang 16 does not yet claim.
    target_compile_options(${target} PRIVATE -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
  endif()
  if(ZX_SANITIZE)
    # GCC's "undefined" leaves out float-to-integer conversions out of range; they are undefined all the same.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow)
  endif()
  if(ZX_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  endif()
endfunction()

# zx_library(<name> DIR <sources dir> [INCLUDE <include root>] [SUBDIRS <folders...>] [DEPS <targets...>])
# Compiles every *.cpp directly in DIR; a folder with headers only becomes an INTERFACE library. A library
# whose concerns sit in folders of DIR names them in SUBDIRS: their sources join it, and each folder is
# one more part of the same area for the layering check.
function(zx_library name)
  cmake_parse_arguments(A "" "DIR;INCLUDE" "DEPS;SUBDIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  foreach(sub IN LISTS A_SUBDIRS)
    file(GLOB sub_sources CONFIGURE_DEPENDS ${A_DIR}/${sub}/*.cpp)
    list(APPEND sources ${sub_sources})
  endforeach()
  if(NOT A_INCLUDE)
    get_filename_component(A_INCLUDE ${A_DIR} DIRECTORY)
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    zx_apply_flags(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_INCLUDE})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} INTERFACE -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
  endif()
  # The layering check reads each area's folder and the areas its DEPS allow it to include.
  list(JOIN A_DEPS ";" deps)
  string(REPLACE ";" "," deps "${deps}")
  set_property(GLOBAL APPEND PROPERTY ZX_AREAS "${name}|${A_DIR}|${A_INCLUDE}|${deps}")
  foreach(sub IN LISTS A_SUBDIRS)
    set_property(GLOBAL APPEND PROPERTY ZX_AREAS "${name}|${A_DIR}/${sub}|${A_INCLUDE}|${deps}")
  endforeach()
endfunction()

# zx_tests(<name> DIR <tests dir> [DEPS <targets...>])
# One GoogleTest executable from every *_test.cpp in DIR (recursively), registered with CTest.
function(zx_tests name)
  if(ZX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${A_DIR}/*_test.cpp)
  if(NOT sources)
    return()  # an area whose tests are not written yet must not break configuring the others
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE ZX_SOURCE_DIR="${ZX_ROOT}" ZX_TEST_DIR="${A_DIR}")
  zx_apply_flags(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZX_SOURCE_DIR=${ZX_ROOT}")
endfunction()

# zx_benchmark(<name> SOURCES <files...> [DEPS <targets...>])
function(zx_benchmark name)
  if(NOT ZX_BENCH OR ZX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark_main)
  zx_apply_flags(${name})
endfunction()

# zx_fuzz(<name> SOURCE <file> [DEPS <targets...>])
# With ZX_FUZZ: a libFuzzer program run by scripts/fuzz. Otherwise: the same entry point linked to a small
# driver that replays a few thousand deterministic random inputs, so every ordinary test run exercises it.
function(zx_fuzz name)
  cmake_parse_arguments(A "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCE})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  # All fuzz programs sit at the top of the build folder, where scripts/fuzz looks for them.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  zx_apply_flags(${name})
  if(ZX_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_property(GLOBAL APPEND PROPERTY ZX_FUZZ_TARGETS ${name})
  else()
    target_sources(${name} PRIVATE ${ZX_ROOT}/fuzz/replay_main.cpp)
    add_test(NAME fuzz_replay.${name} COMMAND ${name})
    # The target's seed corpus (<component>/fuzz/corpus/<name>/, shared with scripts/fuzz) is replayed too.
    file(GLOB corpus CONFIGURE_DEPENDS ${ZX_ROOT}/libs/*/fuzz/corpus/${name}/* ${ZX_ROOT}/apps/*/fuzz/corpus/${name}/*
      ${ZX_ROOT}/plugins/*/fuzz/corpus/${name}/*)
    if(corpus)
      list(SORT corpus)
      add_test(NAME fuzz_corpus.${name} COMMAND ${name} ${corpus})
    endif()
  endif()
endfunction()

function(zx_finish)
  # One line per area (name|sources dir|include root|deps), read by scripts/check-layering, which the
  # tests run so that an include crossing the declared layering fails scripts/test.
  get_property(areas GLOBAL PROPERTY ZX_AREAS)
  list(JOIN areas "\n" area_lines)
  file(WRITE ${CMAKE_BINARY_DIR}/zx-layering.txt "${area_lines}\n")
  if(NOT ZX_FUZZ)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME source_layering COMMAND Python3::Interpreter ${ZX_ROOT}/scripts/check-layering
      ${CMAKE_BINARY_DIR}/zx-layering.txt)
  endif()
  get_property(targets GLOBAL PROPERTY ZX_FUZZ_TARGETS)
  if(ZX_FUZZ)
    add_custom_target(fuzz_all DEPENDS ${targets})
    list(JOIN targets "\n" lines)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${lines}\n")
  endif()
endfunction()
