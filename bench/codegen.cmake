vorn_benchmark(codegen_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_bench.cpp LIBS vorn_codegen vorn_parser vorn_typecheck)
