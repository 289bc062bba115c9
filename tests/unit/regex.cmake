vorn_unit_test(regex_parse_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_parse_test.cpp LIBS vorn_regex)
