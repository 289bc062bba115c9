vorn_fuzzer(parser_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_fuzz.cpp LIBS vorn_parser vorn_lexer)
