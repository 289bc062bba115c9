# The back end's C runtime texts (prelude, regex twin, match helpers) as one
# C99 object, timed through the test shim: replacing every match and case
# mapping at growing subject sizes, where time per byte must stay flat; join
# (linear) and the stable sort permutation (linearithmic) of lists.
add_library(codegen_c_bench_shim OBJECT ${CMAKE_SOURCE_DIR}/tests/unit/c/codegen_c_shim.c)
target_include_directories(codegen_c_bench_shim PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(codegen_c_bench_shim PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(codegen_c_bench_shim PRIVATE -Wno-unused-function)
vorn_benchmark(codegen_c_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_c_bench.cpp LIBS codegen_c_bench_shim)
target_include_directories(codegen_c_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
