# The regex engine's C twin: its texts built on their own as C99 by a C test
# driver, plain and with the address and undefined-behaviour sanitizers, and
# run under valgrind when it is installed.
foreach(variant plain sanitized)
  set(target regex_twin_c_test_${variant})
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/c/regex_twin_test.c)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -pedantic)
  if(variant STREQUAL "sanitized")
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600)
endforeach()

find_program(VORN_VALGRIND valgrind)
if(VORN_VALGRIND)
  add_test(NAME regex_twin_c_test_valgrind
           COMMAND ${VORN_VALGRIND} --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all
                   $<TARGET_FILE:regex_twin_c_test_plain>)
  set_tests_properties(regex_twin_c_test_valgrind PROPERTIES TIMEOUT 1200 LABELS slow)
endif()

# The texts the C back end embeds are the files.
vorn_unit_test(ctwin_texts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ctwin_texts_test.cpp LIBS vorn_regex)

# The twin's texts as one C99 object behind extern functions, run beside the
# C++ engine on the shared match table, error patterns, spliced compiles and
# a sweep of short patterns (the differential fuzz target links it too).
add_library(regex_twin_shim_c OBJECT ${CMAKE_CURRENT_LIST_DIR}/c/regex_twin_shim.c)
target_include_directories(regex_twin_shim_c PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(regex_twin_shim_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(regex_twin_shim_c PRIVATE -pedantic)
vorn_unit_test(ctwin_diff_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ctwin_diff_test.cpp
               LIBS vorn_regex regex_twin_shim_c)
