# The Unicode 15.0.0 tables, their C twin and the "%q"/"%g" formatting helpers.
vorn_unit_test(text_unicode_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_unicode_test.cpp LIBS vorn_text)
vorn_unit_test(text_format_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_format_test.cpp LIBS vorn_text)

# The C text "Unicode tables" compiled as plain C99 and linked into a C++ test
# that compares it with the engine's tables code point by code point.
set(vorn_unicode_c_text ${CMAKE_SOURCE_DIR}/src/regex/c/vorn_unicode_tables.c)
vorn_c_object(text_unicode_twin_c SOURCE ${vorn_unicode_c_text})
vorn_unit_test(text_unicode_twin_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_unicode_twin_test.cpp
               LIBS vorn_text text_unicode_twin_c)

# The C driver that includes the C text, built plain and with the sanitizers.
vorn_c_test(unicode_tables_c_test SOURCE ${CMAKE_CURRENT_LIST_DIR}/c/unicode_tables_test.c)

# The committed tables must be what the generator writes from the installed data.
add_test(NAME unicode_tables_regenerate COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check_unicode_tables.sh)
set_tests_properties(unicode_tables_regenerate PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
