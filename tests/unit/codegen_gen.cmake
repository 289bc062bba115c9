vorn_unit_test(codegen_naming_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_naming_test.cpp
  LIBS vorn_codegen vorn_parser)
vorn_unit_test(codegen_gen_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_gen_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck)
vorn_unit_test(codegen_build_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_build_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck)
vorn_unit_test(codegen_generics_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_generics_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck)
vorn_unit_test(codegen_enums_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_enums_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck)
vorn_unit_test(codegen_collections_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_collections_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck)
vorn_unit_test(codegen_lambda_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_lambda_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck)
vorn_unit_test(codegen_match_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_match_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck)
vorn_unit_test(codegen_grammar_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_grammar_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck)
vorn_unit_test(codegen_refusal_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_refusal_rules_test.cpp
  LIBS vorn_codegen vorn_parser vorn_typecheck)
# The README's list of refusals is made from the table of refusal rules.
add_test(NAME codegen_refusal_list COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/refusal_list.py --check)
