# The regex engine against its C twin: both compile and run the same input.
# The twin's texts and the helpers shared with ctwin_diff_test form one object
# library; the match target (regex.cmake) links it for the helpers too.
add_library(regex_twin_fuzz_support OBJECT ${CMAKE_SOURCE_DIR}/tests/unit/c/regex_twin_shim.c
            ${CMAKE_SOURCE_DIR}/tests/unit/ctwin_support.cpp)
target_include_directories(regex_twin_fuzz_support PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(regex_twin_fuzz_support PUBLIC vorn_regex)
set_target_properties(regex_twin_fuzz_support PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
vorn_fuzzer(regex_twin_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_twin_fuzz.cpp
            LIBS vorn_regex regex_twin_fuzz_support)
