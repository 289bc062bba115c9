vorn_unit_test(peg_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/peg_test.cpp LIBS vorn_peg)
