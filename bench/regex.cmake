# The regex benchmark runs PCRE2 (found through pkg-config, Debian's
# libpcre2-dev) beside the engine, and the engine's C twin through the same
# shim the differential tests use, compiled here as C99 of its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
add_library(regex_bench_twin OBJECT ${CMAKE_SOURCE_DIR}/tests/unit/c/regex_twin_shim.c)
target_include_directories(regex_bench_twin PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(regex_bench_twin PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
vorn_benchmark(regex_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_bench.cpp
               LIBS vorn_regex regex_bench_twin PkgConfig::PCRE2)
