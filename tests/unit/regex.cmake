vorn_unit_test(regex_parse_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_parse_test.cpp LIBS vorn_regex)
vorn_unit_test(regex_compile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_compile_test.cpp LIBS vorn_regex)
vorn_unit_test(regex_match_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_match_test.cpp ${CMAKE_CURRENT_LIST_DIR}/regex_reference.cpp
  LIBS vorn_regex)
