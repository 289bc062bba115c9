# The C back end's runtime texts: the prelude on its own and the match helpers
# over the prelude and the regex twin, each built as C99 by a C test driver,
# plain and with the address and undefined-behaviour sanitizers.
vorn_c_test(codegen_prelude_c_test SOURCE ${CMAKE_CURRENT_LIST_DIR}/c/prelude_test.c)
# The prelude runs a program's main on a thread, as `vorn build` links it.
find_package(Threads REQUIRED)
foreach(variant plain sanitized)
  target_link_libraries(codegen_prelude_c_test_${variant} PRIVATE Threads::Threads)
endforeach()
vorn_c_test(codegen_match_helpers_c_test SOURCE ${CMAKE_CURRENT_LIST_DIR}/c/match_helpers_test.c)
# A generated program calls only part of the runtime; so do these drivers.
foreach(variant plain sanitized)
  target_compile_options(codegen_match_helpers_c_test_${variant} PRIVATE -Wno-unused-function)
endforeach()

# The texts the generator embeds are the files.
vorn_unit_test(codegen_c_texts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_c_texts_test.cpp LIBS vorn_codegen)

# The texts as one C99 object behind extern functions, run beside the host's
# case mapping, White_Space, Float printing, escaping and FindAll, and the
# interpreter's sort.
vorn_c_object(codegen_c_shim SOURCE ${CMAKE_CURRENT_LIST_DIR}/c/codegen_c_shim.c)
target_compile_options(codegen_c_shim PRIVATE -Wno-unused-function)
vorn_unit_test(codegen_c_diff_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_c_diff_test.cpp
               LIBS vorn_eval vorn_parser vorn_regex vorn_text codegen_c_shim)
