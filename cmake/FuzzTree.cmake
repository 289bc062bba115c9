# VORN_FUZZ_TREE: the libFuzzer targets are built with clang in a tree of
# their own, build/fuzz (VORN_FUZZ=ON there: everything instrumented), as one
# step of this build, so they compile alongside the tests instead of after
# them; their CTest cases (fuzz/<target>) run with this tree's tests.
find_program(VORN_CLANG clang-19)
find_program(VORN_CLANGXX clang++-19)
if(NOT VORN_CLANG OR NOT VORN_CLANGXX)
  message(FATAL_ERROR "VORN_FUZZ_TREE needs clang-19 and clang++-19 (libFuzzer)")
endif()

include(ExternalProject)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  # $(MAKE) shares the outer make's job slots.
  set(vorn_fuzz_build "$(MAKE)" fuzzers)
else()
  # Its own steps show in the build's output (tools/progress.sh counts them
  # apart from the outer ones); the terminal it asks for makes Ninja hold the
  # outer steps' lines, not the steps, until it is done.
  set(vorn_fuzz_build ${CMAKE_COMMAND} -E env "NINJA_STATUS=[fuzz %f/%t] "
      ${CMAKE_COMMAND} --build <BINARY_DIR> --target fuzzers)
endif()
set(vorn_fuzz_tree ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzz_tree
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${vorn_fuzz_tree}
  PREFIX ${CMAKE_BINARY_DIR}/fuzz-tree
  CMAKE_ARGS -DVORN_FUZZ=ON -DVORN_TESTS=OFF -DVORN_BENCH=OFF -DVORN_FUZZ_TREE=OFF
             -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DCMAKE_C_COMPILER=${VORN_CLANG} -DCMAKE_CXX_COMPILER=${VORN_CLANGXX}
  BUILD_COMMAND ${vorn_fuzz_build}
  # The inner build tracks the sources itself.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON
  LOG_CONFIGURE ON
  LOG_OUTPUT_ON_FAILURE ON)

# CTest reads this when it runs, so the fuzz tree's cases join once it exists.
file(WRITE ${CMAKE_BINARY_DIR}/fuzz_tests.cmake
  "if(EXISTS \"${vorn_fuzz_tree}/CTestTestfile.cmake\")\n  subdirs(\"${vorn_fuzz_tree}\")\nendif()\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/fuzz_tests.cmake)
