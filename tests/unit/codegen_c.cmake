# The C back end's runtime texts: the prelude on its own and the match helpers
# over the prelude and the regex twin, each built as C99 by a C test driver,
# plain and with the address and undefined-behaviour sanitizers.
vorn_c_test(codegen_prelude_c_test SOURCE ${CMAKE_CURRENT_LIST_DIR}/c/prelude_test.c)
vorn_c_test(codegen_match_helpers_c_test SOURCE ${CMAKE_CURRENT_LIST_DIR}/c/match_helpers_test.c)

# The texts the generator embeds are the files.
vorn_unit_test(codegen_c_texts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_c_texts_test.cpp LIBS vorn_codegen)
