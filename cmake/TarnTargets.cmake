# Helpers shared by every folder's CMakeLists.

set(TARN_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(tarn_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion)
    # GCC's instrumentation for the sanitizers brings false warnings (a string assignment
    # "may overlap", say); there the warnings stay warnings, and the uninstrumented
    # builds of the same code keep them errors.
    if(TARN_WERROR AND NOT (TARN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

function(tarn_sanitize target)
  if(TARN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${TARN_SANITIZE} -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${TARN_SANITIZE})
  endif()
endfunction()

# One static library per source folder: every .cpp of the folder, or the sources
# the folder names itself (its platform/ subfolder, say).
function(tarn_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SYSTEM_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${TARN_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
  tarn_warnings(${name})
  tarn_sanitize(${name})
endfunction()

# A command-line program in the build's top folder, beside the plug-in; the Windows
# builds link it statically, so that it runs without the compiler's runtime DLLs.
function(tarn_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  tarn_warnings(${name})
  tarn_sanitize(${name})
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
endfunction()

# GoogleTest: the installed package natively; in a cross build, where no package for
# the target exists, built from the sources that Debian's libgtest-dev ships.
set(TARN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
macro(tarn_find_gtest)
  if(NOT TARGET GTest::gtest)
    find_package(GTest QUIET)
    if(NOT GTest_FOUND AND CMAKE_CROSSCOMPILING AND EXISTS ${TARN_GTEST_SOURCE_DIR}/CMakeLists.txt)
      set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
      add_subdirectory(${TARN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
      foreach(lib gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${lib})
          add_library(GTest::${lib} ALIAS ${lib})
        endif()
      endforeach()
    else()
      find_package(GTest REQUIRED)
    endif()
  endif()
endmacro()

# One GoogleTest executable per test folder, registered with ctest as one test.
function(tarn_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  tarn_find_gtest()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TARN_SOURCE_DIR="${TARN_ROOT}" TARN_FIXTURE_DIR="${TARN_ROOT}/tests/fixtures")
  tarn_warnings(${name})
  tarn_sanitize(${name})
  if(CMAKE_CROSSCOMPILING)
    target_link_options(${name} PRIVATE -static)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "TARN_PLUGIN=$<TARGET_FILE:tarn>;TARN_ZERO_PLUGIN=$<TARGET_FILE:tarn-zero>")
endfunction()

# The reviewed reference pictures of tests/editor/reference/ and their PNG helper,
# for a suite that compares drawings with them.
function(tarn_use_reference_images target)
  find_path(TARN_STB_IMAGE_DIR stb_image_write.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  target_sources(${target} PRIVATE ${TARN_ROOT}/tests/editor/reference_image.cpp)
  target_include_directories(${target} SYSTEM PRIVATE ${TARN_STB_IMAGE_DIR})
  target_compile_definitions(${target} PRIVATE
    TARN_REFERENCE_DIR="${TARN_ROOT}/tests/editor/reference"
    TARN_ACTUAL_DIR="${CMAKE_CURRENT_BINARY_DIR}/actual")
endfunction()

# A VST 2 plug-in: every library linked into one shared object that exports only
# its entry points. tarn_add_plugin(tarn) is TARN; tarn_add_plugin(tarn-zero ZERO)
# is TARN Zero, the same entry built with the zero-latency engine's product.
# A plug-in binary on Linux (VST 2 or LV2): only the entry points that the version
# script `exports` names are visible, and the C++ runtime goes inside: a host may have
# loaded another version of it.
function(tarn_linux_plugin_link target exports)
  target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,--no-undefined)
  if(NOT TARN_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    # The runtime's copy gives its memory back when the host unloads the binary.
    target_sources(${target} PRIVATE ${TARN_ROOT}/formats/common/runtime_unload.cpp)
  endif()
endfunction()

function(tarn_add_plugin target)
  cmake_parse_arguments(ARG "ZERO" "" "" ${ARGN})
  set(out ${target})
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(out ${target}64)
  endif()
  add_library(${target} MODULE ${TARN_ROOT}/formats/vst2/entry/plugin_main.cpp)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${out}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(ARG_ZERO)
    target_compile_definitions(${target} PRIVATE TARN_ZERO)
  endif()
  # The entry hands the editor library's bridge factory to every instance.
  target_link_libraries(${target} PRIVATE tarn_vst2 tarn_vst2_editor)
  tarn_warnings(${target})
  tarn_sanitize(${target})
  if(WIN32)
    target_sources(${target} PRIVATE ${TARN_ROOT}/formats/vst2/entry/tarn.def)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
  else()
    tarn_linux_plugin_link(${target} ${TARN_ROOT}/formats/vst2/entry/exports.map)
  endif()
endfunction()
