vorn_unit_test(lower_verdict_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_verdict_rules_test.cpp
  LIBS vorn_lower vorn_codegen vorn_parser vorn_typecheck)
