# The Unicode 15.0.0 tables, their C twin and the "%q"/"%g" formatting helpers.
vorn_unit_test(text_unicode_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_unicode_test.cpp LIBS vorn_text)
vorn_unit_test(text_format_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_format_test.cpp LIBS vorn_text)

# The C text "Unicode tables" compiled as plain C99 and linked into a C++ test
# that compares it with the engine's tables code point by code point.
set(vorn_unicode_c_text ${CMAKE_SOURCE_DIR}/src/regex/c/vorn_unicode_tables.c)
add_library(text_unicode_twin_c OBJECT ${vorn_unicode_c_text})
set_target_properties(text_unicode_twin_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(text_unicode_twin_c PRIVATE -pedantic)
vorn_unit_test(text_unicode_twin_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_unicode_twin_test.cpp
               LIBS vorn_text text_unicode_twin_c)

# The C driver that includes the C text, built plain and with the sanitizers.
foreach(variant plain sanitized)
  set(target unicode_tables_c_test_${variant})
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/c/unicode_tables_test.c)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -pedantic)
  if(variant STREQUAL "sanitized")
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 300)
endforeach()

# The committed tables must be what the generator writes from the installed data.
add_test(NAME unicode_tables_regenerate COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check_unicode_tables.sh)
set_tests_properties(unicode_tables_regenerate PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
