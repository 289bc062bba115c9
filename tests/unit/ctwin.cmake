# The regex engine's C twin: its texts built on their own as C99 by a C test
# driver, plain and with the address and undefined-behaviour sanitizers, and
# run under valgrind when it is installed.
vorn_c_test(regex_twin_c_test SOURCE ${CMAKE_CURRENT_LIST_DIR}/c/regex_twin_test.c TIMEOUT 600)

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
# a sweep of short patterns (the regex fuzz targets link it and the helpers
# in ctwin_support.cpp too).
vorn_c_object(regex_twin_shim_c SOURCE ${CMAKE_CURRENT_LIST_DIR}/c/regex_twin_shim.c)
vorn_unit_test(ctwin_diff_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ctwin_diff_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ctwin_support.cpp
  LIBS vorn_regex regex_twin_shim_c)
