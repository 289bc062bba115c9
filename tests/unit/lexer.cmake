vorn_unit_test(lexer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lexer_test.cpp LIBS vorn_lexer)
