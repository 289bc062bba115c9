vorn_fuzzer(regex_parse_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_parse_fuzz.cpp LIBS vorn_regex)
vorn_fuzzer(regex_match_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_match_fuzz.cpp ${CMAKE_SOURCE_DIR}/tests/unit/regex_reference.cpp
  LIBS vorn_regex regex_twin_fuzz_support)
