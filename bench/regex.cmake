vorn_benchmark(regex_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_bench.cpp LIBS vorn_regex)
