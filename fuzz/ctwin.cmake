# The regex engine against its C twin: both compile and run the same input.
add_library(regex_twin_fuzz_shim OBJECT ${CMAKE_SOURCE_DIR}/tests/unit/c/regex_twin_shim.c)
target_include_directories(regex_twin_fuzz_shim PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(regex_twin_fuzz_shim PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
vorn_fuzzer(regex_twin_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_twin_fuzz.cpp
            LIBS vorn_regex regex_twin_fuzz_shim)
