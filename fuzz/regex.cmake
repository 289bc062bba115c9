vorn_fuzzer(regex_parse_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_parse_fuzz.cpp LIBS vorn_regex)
