vorn_benchmark(typecheck_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/typecheck_bench.cpp LIBS vorn_typecheck vorn_parser)
