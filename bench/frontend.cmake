vorn_benchmark(lexer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lexer_bench.cpp LIBS vorn_lexer)
vorn_benchmark(parser_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_bench.cpp LIBS vorn_parser)
