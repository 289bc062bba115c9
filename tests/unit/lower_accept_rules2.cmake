vorn_unit_test(lower_accept_rules2_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lower_accept_rules2_test.cpp
  LIBS vorn_lower vorn_codegen vorn_parser vorn_typecheck)
